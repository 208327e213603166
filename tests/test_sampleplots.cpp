#include "core/MessageBoxSeam.h"
#include "mainwindow/FPrjSample.h"
#include "mainwindow/ProcessingTaskWiring.h"
#include "processing/DlgSampleFigure.h"
#include "processing/SampleDataProcessor.h"
#include "processing/SampleFigureData.h"
#include "project/CThWorker.h"
#include "project/ProcessingTasks.h"
#include "project/Project.h"
#include "project/SampleHandler.h"
#include "core/VerifiedZip.h"

#include "BoxCapture.h"
#include "ProcessingFixture.h"
#include "TestFiles.h"
#include "TestSandbox.h"

#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <qcustomplot.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <numeric>
#include <ctime>

#include <sys/resource.h>

namespace {

// The processed fixture project (both samples through ProcessData).
struct ProcessedProject {
    QTemporaryDir dir;
    QString path;
    Project project;
    explicit ProcessedProject(bool process = true)
    {
        path = ProcessingFixture::Make(dir.path());
        for (const char* id : { "depth1", "time1" })
            if (process && !SampleDataProcessor(path, id).ProcessData())
                qFatal("fixture sample not processed");
        project.Load(path, true);
    }
};

QSize ImageSize(const QString& path)
{
    return QImage(path).size();
}

QCustomPlot* Chart(const char* name)
{
    return g_SampleFigure ? g_SampleFigure->findChild<QCustomPlot*>(name) : nullptr;
}

// The texts of a laid-out chart that are not drawn whole: a legend item or
// text given less room than it needs or lying partly outside the chart, an
// axis title longer than its axis, a tick label running past the chart's
// edge or into the next one.
QStringList CutTexts(QCustomPlot* chart)
{
    QStringList cut;
    const QRect view = chart->viewport();
    const auto check = [&](const QString& text, const QRect& given, const QSize& needed) {
        if (given.width() < needed.width() || given.height() < needed.height() || !view.contains(given))
            cut << QStringLiteral("\"%1\" needs %2x%3, has %4x%5 at (%6,%7)")
                       .arg(text)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(given.width())
                       .arg(given.height())
                       .arg(given.x())
                       .arg(given.y());
    };
    for (QCPLayoutElement* element : chart->plotLayout()->elements(true)) {
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(element))
            check(item->plottable()->name(), item->outerRect(), element->minimumOuterSizeHint());
        else if (auto* text = qobject_cast<QCPTextElement*>(element))
            check(text->text(), text->outerRect(), element->minimumOuterSizeHint());
    }
    for (QCPAxisRect* rect : chart->axisRects()) {
        check(QStringLiteral("plot area"), rect->outerRect(), QSize());
        for (QCPAxis* axis : rect->axes()) {
            if (!axis->visible())
                continue;
            const bool across = axis->orientation() == Qt::Horizontal;
            const QRect along = across ? QRect(rect->left(), view.top(), rect->width(), view.height())
                                       : QRect(view.left(), rect->top(), view.width(), rect->height());
            // The title runs along its axis, turned for a vertical one.
            const QSize title = QFontMetrics(axis->labelFont()).boundingRect(axis->label()).size();
            if (!axis->label().isEmpty())
                check(axis->label(), along, across ? title : title.transposed());
            if (!axis->tickLabels())
                continue;
            // Each tick label within the chart and clear of its neighbours.
            const QFontMetrics metrics(axis->tickLabelFont());
            QMap<int, QPair<int, QString>> spans; // start along the axis -> end, label
            for (int i = 0; i < axis->tickVector().size(); ++i) {
                const QString label = axis->tickVectorLabels().value(i);
                const QSize size = metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip, label).size();
                const int at = qRound(axis->coordToPixel(axis->tickVector()[i]));
                const QRect box = across ? QRect(at - size.width() / 2, view.top(), size.width(), view.height())
                                         : QRect(view.left(), at - size.height() / 2, view.width(), size.height());
                check(label, box, QSize());
                const int start = across ? box.left() : box.top();
                spans.insert(start, { start + (across ? size.width() : size.height()), label });
            }
            for (auto it = spans.cbegin(); it != spans.cend() && std::next(it) != spans.cend(); ++it)
                if (std::next(it).key() < it.value().first)
                    cut << QStringLiteral("\"%1\" runs into \"%2\"").arg(it.value().second, std::next(it).value().second);
        }
    }
    return cut;
}

} // namespace

class TestSamplePlots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void figureData();
    void smoothingRunsInTimeOrder();
    void depthSampleWindow();
    void timeSampleWindow();
    void textsAreWhole_data();
    void textsAreWhole();
    void secondShowReplacesTheWindow();
    void exportFromTheWorker();
    void unwritableImage();
    void fromTheSamplesPage();
};

void TestSamplePlots::initTestCase()
{
    qputenv("TZ", "Europe/Paris");
    tzset();
}

void TestSamplePlots::cleanup()
{
    MessageBoxSeam::SetHandler(nullptr);
    delete g_SampleFigure;
    g_SampleFigure = nullptr;
}

void TestSamplePlots::figureData()
{
    // One image of 0.2 mm particles: its mean ESD is plotted as 200 um.
    QTemporaryDir dir;
    Project project;
    project.path = dir.path();
    // 100 pixels of pi/100 um2 each: an ESD of 0.2 mm.
    QDir().mkpath(dir.path() + "/vindata/s");
    const QByteArray line = "20210612-101500-001,3,1,1:100,4,90,0;\n";
    const QByteArray ini = "Aa=" + QByteArray::number(M_PI * 100, 'g', 17) + "\r\nExp=1\r\nImage_volume=2\r\n";
    QVERIFY(VerifiedZip::Write(dir.path() + "/vindata/s/s_Particule.zip",
                               { { "particules.csv", line }, { "metadata.ini", ini } }));
    const SampleFigureData one = SampleFigureData::Compute(SampleHandler("s", &project));
    QVERIFY(one.depthSample);
    QCOMPARE(one.total[3].y.size(), 1);
    QVERIFY(qAbs(one.total[3].y[0] - 200) < 1e-9);
    QCOMPARE(one.total[0].y[0], 2.0); // 4 objects in 2 litres
    QCOMPARE(one.total[0].x[0], -3.0);
    QCOMPARE(one.reduced[2].y[0], 2.0); // class 0.128 to 0.256 mm
    QVERIFY(one.total[1].y.isEmpty()); // no black image

    // The time sample: images in time order, series names and texts.
    ProcessedProject fixture;
    const SampleFigureData fig = SampleFigureData::Compute(SampleHandler("time1", &fixture.project));
    QVERIFY(!fig.depthSample);
    QCOMPARE(fig.total.size(), 4);
    QCOMPARE(fig.reduced.size(), 6);
    QCOMPARE(fig.total[0].x.size(), 5); // the black image is on its own curve
    QCOMPARE(fig.total[1].x.size(), 1);
    QVERIFY(std::is_sorted(fig.total[0].x.begin(), fig.total[0].x.end()));
    QCOMPARE(fig.total[0].x.first(), double(QDateTime(QDate(2021, 10, 31), QTime(0, 30), Qt::UTC).toSecsSinceEpoch()));
    QCOMPARE(fig.total[3].name, QString::fromUtf8("Mean ESD (\xC2\xB5m)"));
    QCOMPARE(fig.reduced[0].name, QString::fromUtf8("LPM Abundance <64\xC2\xB5m"));
    QCOMPARE(fig.reduced[5].name, QString::fromUtf8("LPM Abundance 1020-2050\xC2\xB5m"));
    QCOMPARE(fig.firstText, QString("Project : zem6_snzem6lp0042_2021_leg2\nSample : time1"));
    QCOMPARE(fig.secondText, QString("Start(UTC) : 20211031-003000  End(UTC) : 20211031-025959\n"
                                     "20 frames running averaged data"));
}

void TestSamplePlots::smoothingRunsInTimeOrder()
{
    // A time sample of 30 data images, more than the window of 20, written
    // out of time order, and 25 black images between them. Data image i (in
    // time order) holds i + 1 particles of grey 100 + i, of 0.2 mm for an
    // even i and of 0.4 mm for an odd one; black image j holds 2j + 1.
    const int n = 30;
    const QDateTime start(QDate(2021, 6, 12), QTime(10, 0), Qt::UTC);
    const auto key = [&](int seconds, int number) {
        return start.addSecs(seconds).toString("yyyyMMdd-HHmmss").toLatin1() + '-'
            + QByteArray::number(number).rightJustified(3, '0');
    };
    QByteArray lines;
    for (int k = 0; k < n; ++k) {
        const int i = k * 7 % n; // every image once, out of order
        lines += key(60 * i, k) + ",12.5,1,1:" + (i % 2 ? "400" : "100") + ',' + QByteArray::number(i + 1) + ','
            + QByteArray::number(100 + i) + ",0;\n";
    }
    for (int j = 0; j < 25; ++j)
        lines += key(60 * j + 30, n + j) + ",12.5,1,0:100," + QByteArray::number(2 * j + 1) + ",50,0;\n";
    // 100 pixels of pi/100 um2 each: an ESD of 0.2 mm; one litre per image.
    const QByteArray ini =
        "Aa=" + QByteArray::number(M_PI * 100, 'g', 17) + "\r\nExp=1\r\nImage_volume=1\r\nsampletype=T\r\n";
    QTemporaryDir dir;
    Project project;
    project.path = dir.path();
    QDir().mkpath(dir.path() + "/vindata/s");
    QVERIFY(VerifiedZip::Write(dir.path() + "/vindata/s/s_Particule.zip",
                               { { "particules.csv", lines }, { "metadata.ini", ini } }));
    const SampleFigureData fig = SampleFigureData::Compute(SampleHandler("s", &project));
    QVERIFY(!fig.depthSample);

    // Per image, in time order, before smoothing.
    QVector<double> times, abundance, grey, esd, small, large;
    for (int i = 0; i < n; ++i) {
        times << double(start.addSecs(60 * i).toSecsSinceEpoch());
        abundance << i + 1;
        grey << 100 + i;
        esd << (i % 2 ? 400 : 200);
        small << (i % 2 ? 0 : i + 1);
        large << (i % 2 ? i + 1 : 0);
    }
    // The mean over 10 images back and 9 ahead, cut at both ends.
    const auto smoothed = [&](const QVector<double>& v) {
        QVector<double> out;
        for (int i = 0; i < n; ++i) {
            const int from = std::max(0, i - 10);
            const int to = std::min(n - 1, i + 9);
            out << std::accumulate(v.begin() + from, v.begin() + to + 1, 0.0) / (to - from + 1);
        }
        return out;
    };
    const auto same = [](const QVector<double>& a, const QVector<double>& b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (std::abs(a[i] - b[i]) > 1e-9 * std::max(1.0, std::abs(b[i])))
                return false;
        return true;
    };
    const struct {
        const FigureSeries& series;
        QVector<double> expected;
    } curves[] = { { fig.total[0], smoothed(abundance) }, { fig.total[2], smoothed(grey) },
                   { fig.total[3], smoothed(esd) },       { fig.reduced[2], smoothed(small) },
                   { fig.reduced[3], smoothed(large) } };
    for (const auto& c : curves) {
        QCOMPARE(c.series.x, times);
        QVERIFY2(same(c.series.y, c.expected), qPrintable(c.series.name));
    }
    QCOMPARE(fig.total[2].y[0], 104.5); // images 0 to 9

    // The black curve is as measured, image by image.
    QVector<double> black;
    for (int j = 0; j < 25; ++j)
        black << 2 * j + 1;
    QCOMPARE(fig.total[1].y, black);
}

void TestSamplePlots::depthSampleWindow()
{
    ProcessedProject fixture;
    DlgSampleFigure::Show(SampleHandler("depth1", &fixture.project));
    QVERIFY(g_SampleFigure && g_SampleFigure->isVisible());
    QCOMPARE(g_SampleFigure->windowTitle(), QString("Plots of sample depth1"));
    QCustomPlot* total = Chart("chart1");
    QCustomPlot* reduced = Chart("chart2");
    QVERIFY(total && reduced);
    QVERIFY(total->y() == reduced->y()); // side by side
    QCOMPARE(total->graphCount(), 4);
    QCPAxis* depth = total->graph(0)->keyAxis();
    QCOMPARE(depth->label(), QString("Pressure [db]"));
    QCOMPARE(depth->range().upper, 0.0);
    QCOMPARE(depth->range().lower, -1234570.0); // the deepest image is a black one
    QCOMPARE(total->graph(1)->valueAxis()->range().upper, total->graph(0)->valueAxis()->range().upper);
    for (int i = 0; i < reduced->graphCount(); ++i) {
        QCOMPARE(reduced->graph(i)->valueAxis()->range().lower, 0.0);
        QVERIFY(reduced->graph(i)->valueAxis()->range().upper >= 2.0);
    }

    g_SampleFigure->findChild<QPushButton*>("btSaveImage")->click();
    const QDir results(fixture.path + "/results");
    QCOMPARE(ImageSize(results.filePath("depth1_part_tot.png")), QSize(650, 1000));
    QCOMPARE(ImageSize(results.filePath("depth1_part_red.png")), QSize(650, 1000));
}

void TestSamplePlots::timeSampleWindow()
{
    ProcessedProject fixture;
    DlgSampleFigure::Show(SampleHandler("time1", &fixture.project));
    QCustomPlot* total = Chart("chart1");
    QCustomPlot* reduced = Chart("chart2");
    QVERIFY(total->x() == reduced->x() && total->y() < reduced->y()); // one above the other
    QCOMPARE(total->graph(0)->keyAxis()->label(), QString("Time"));
    g_SampleFigure->findChild<QPushButton*>("btSaveImage")->click();
    QCOMPARE(ImageSize(fixture.path + "/results/time1_part_red.png"), QSize(1000, 650));
}

void TestSamplePlots::textsAreWhole_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QSize>("image"); // empty: the charts of the window at its own size
    QTest::newRow("depth images") << "depth1" << QSize(650, 1000);
    QTest::newRow("time images") << "time1" << QSize(1000, 650);
    QTest::newRow("depth window") << "depth1" << QSize();
    QTest::newRow("time window") << "time1" << QSize();
}

void TestSamplePlots::textsAreWhole()
{
    QFETCH(QString, sample);
    QFETCH(QSize, image);
    ProcessedProject fixture;
    QCustomPlot total;
    QCustomPlot reduced;
    QList<QCustomPlot*> charts { &total, &reduced };
    if (image.isEmpty()) {
        DlgSampleFigure::Show(SampleHandler(sample, &fixture.project));
        QVERIFY(QTest::qWaitForWindowExposed(g_SampleFigure));
        charts = { Chart("chart1"), Chart("chart2") };
    } else {
        DlgSampleFigure::DrawFigure(SampleFigureData::Compute(SampleHandler(sample, &fixture.project)), &total,
                                    &reduced);
        for (QCustomPlot* chart : charts)
            chart->setViewport(QRect(QPoint(), image)); // as the image export lays it out
    }
    for (QCustomPlot* chart : charts) {
        chart->replot();
        const QStringList cut = CutTexts(chart);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 of %2 px: ")
                                               .arg(chart == charts[0] ? "total chart" : "reduced chart")
                                               .arg(chart->viewport().width())
                                           + cut.join("; ")));
    }
}

void TestSamplePlots::secondShowReplacesTheWindow()
{
    ProcessedProject fixture;
    DlgSampleFigure::Show(SampleHandler("depth1", &fixture.project));
    QPointer<DlgSampleFigure> first = g_SampleFigure;
    DlgSampleFigure::Show(SampleHandler("time1", &fixture.project));
    QVERIFY(first.isNull());

    // A sample that cannot be read changes nothing: the window shown stays,
    // and its button still saves its own sample.
    QPointer<DlgSampleFigure> second = g_SampleFigure;
    QVERIFY_EXCEPTION_THROWN(DlgSampleFigure::Show(SampleHandler("nosuchsample", &fixture.project)),
                             std::runtime_error);
    QVERIFY(second && g_SampleFigure == second && second->isVisible());
    g_SampleFigure->findChild<QPushButton*>("btSaveImage")->click();
    QCOMPARE(QDir(fixture.path + "/results").entryList(QDir::Files),
             (QStringList { "time1_part_red.png", "time1_part_tot.png" }));
}

void TestSamplePlots::exportFromTheWorker()
{
    ProcessedProject fixture;
    QString failure = "not run";
    QThread* worker = QThread::create([&] {
        // The worker's own copy of the project, as its tasks load it.
        Project copy;
        copy.Load(fixture.path, true);
        try {
            DlgSampleFigure::ExportPlots(SampleHandler("time1", &copy));
            failure.clear();
            DlgSampleFigure::ExportPlots(SampleHandler("nosuchsample", &copy));
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    });
    worker->start();
    // It reads this test's locals: it ends before they go, also on an early return.
    const auto join = qScopeGuard([worker] {
        worker->wait();
        delete worker;
    });
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
    QCOMPARE(ImageSize(fixture.path + "/results/time1_part_tot.png"), QSize(1000, 650));
    QCOMPARE(failure, "SampleHandler::getMetaDataIni : file '" + fixture.path
                 + "/vindata/nosuchsample/nosuchsample_Particule.zip' missing");
}

void TestSamplePlots::unwritableImage()
{
    ProcessedProject fixture;
    // A folder where the image should go: the image cannot be written.
    QVERIFY(QDir().mkpath(fixture.path + "/results/depth1_part_tot.png"));
    try {
        DlgSampleFigure::ExportPlots(SampleHandler("depth1", &fixture.project));
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), "Unable to write the plot image " + fixture.path + "/results/depth1_part_tot.png: "
                                        + fixture.path + "/results/depth1_part_tot.png is a folder");
    }

    // A write that fails once begun (a full disk, here a file size limit
    // below an image's size) leaves the former images as they were.
    const QString tot = fixture.path + "/results/time1_part_tot.png";
    const QString red = fixture.path + "/results/time1_part_red.png";
    TestFiles::Write(tot, "former total image");
    TestFiles::Write(red, "former reduced image");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit former = limit;
    limit.rlim_cur = 2048;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString thrown;
    try {
        DlgSampleFigure::ExportPlots(SampleHandler("time1", &fixture.project));
    } catch (const std::runtime_error& e) {
        thrown = e.what();
    }
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &former), 0);
    // With the file system's reason.
    QVERIFY2(thrown.endsWith(": " + QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(thrown));
    QCOMPARE(TestFiles::Read(tot), QByteArray("former total image"));
    QCOMPARE(TestFiles::Read(red), QByteArray("former reduced image"));
    QCOMPARE(QDir(fixture.path + "/results").entryList({ "time1*" }, QDir::Files | QDir::Hidden),
             (QStringList { "time1_part_red.png", "time1_part_tot.png" }));

    BoxCapture capture; // answers until this test ends, also on an early return
    const QList<MessageBoxSeam::Request>& boxes = capture.shown;
    DlgSampleFigure::Show(SampleHandler("depth1", &fixture.project));
    g_SampleFigure->findChild<QPushButton*>("btSaveImage")->click();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY(boxes[0].text.startsWith("Unable to write the plot image " + fixture.path + "/results/depth1_part_tot.png: "));
}

void TestSamplePlots::fromTheSamplesPage()
{
    ProcessedProject fixture(false);
    g_Project = new Project(nullptr);
    g_Worker = new CThWorker;
    ProcessingTasks::Register(ProcessingTaskWiring::Work());
    g_Project->Load(fixture.path, true);
    BoxCapture capture; // answers until this test ends, also on an early return
    const QList<MessageBoxSeam::Request>& boxes = capture.shown;
    const auto idle = [] { return g_Worker->pendingCount == 0 && g_Worker->busy == 0; };
    const auto click = [](FPrjSample& page, const char* button) { page.findChild<QPushButton*>(button)->click(); };
    const QDir results(fixture.path + "/results");
    {
        FPrjSample page;
        auto* table = page.findChild<QTableView*>("tableView");
        table->setCurrentIndex(table->model()->index(0, 0)); // depth1

        // Not processed yet: the one-sample export says why in its box.
        click(page, "btExportODV");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QString("ODV writing error"));
        QVERIFY2(boxes[0].text.endsWith("depth1_Particule.zip' missing"), qPrintable(boxes[0].text));

        click(page, "btprocessdataselected");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
        QVERIFY(QFile::exists(fixture.path + "/vindata/depth1/depth1_Particule.zip"));
        QCOMPARE(g_Worker->StatusText(), QString("Particules depth1 done!!"));

        click(page, "btExportODV");
        QCOMPARE(boxes.size(), 1);
        QVERIFY(TestFiles::Read(results.filePath("depth1_odv.txt")).contains("\r\nLeg2;st01;depth1;"));

        click(page, "btExportAllPlots");
        click(page, "btExportAllODV");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
        QCOMPARE(ImageSize(results.filePath("depth1_part_tot.png")), QSize(650, 1000));
        QVERIFY(!QFile::exists(results.filePath("time1_part_tot.png")));
        QVERIFY(TestFiles::Read(results.filePath("zem6_snzem6lp0042_2021_leg2_odv.txt")).contains("\r\nLeg2;st01;depth1;"));

        click(page, "btViewChart");
        QVERIFY(g_SampleFigure && g_SampleFigure->isVisible());
        QCOMPARE(g_SampleFigure->windowTitle(), QString("Plots of sample depth1"));
    }
    g_Worker->StopAndWait();
    delete g_Worker;
    g_Worker = nullptr;
    delete g_Project;
    g_Project = nullptr;
}

ZEM_TEST_MAIN(TestSamplePlots)
#include "test_sampleplots.moc"
