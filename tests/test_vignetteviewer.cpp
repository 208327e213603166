/*
 * Tests the vignette viewer dialog against sample archives written into a temporary project. Each
 * test writes a zip of named entries to vindata/<id>/<id>_Images.zip, opens it through
 * DlgViewVignettes::Show, and reads the result back through the global dialog: the page label, the
 * pixmaps and tooltips of cells label_1 to label_9, and the decoded images. Message boxes raised
 * by the viewer are collected in a fresh BoxCapture per test, whose titles and texts the tests
 * compare. The project is built once, reloaded before each test, and the dialog is only hidden
 * between tests, so each Show reuses it. The FitSize rule is also checked directly through
 * VignettePager.
 */
#include "core/ClickableLabel.h"
#include "project/Project.h"
#include "project/ZipEntryWriter.h"
#include "sampletools/DlgViewVignettes.h"
#include "sampletools/VignettePager.h"

#include "BoxCapture.h"
#include "TestProject.h"
#include "TestSandbox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include <memory>
#include <vector>

// Lets cv::Size travel through QTest data columns and QFETCH in scaling_data and scaling.
Q_DECLARE_METATYPE(cv::Size)

namespace {

using Entry = QPair<QString, QByteArray>;

// Encodes a one-channel image filled with grey as PNG bytes; Archive varies grey per vignette so
// each entry's data differs.
QByteArray Png(int width, int height, int grey = 128)
{
    std::vector<uchar> bytes;
    // cv::Mat takes rows before columns, so height comes first here.
    cv::imencode(".png", cv::Mat(height, width, CV_8UC1, cv::Scalar(grey)), bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// count vignettes named v1.png ..., with the other entries inserted before
// the vignette of the index given.
QList<Entry> Archive(int count, const QList<QPair<int, QString>>& others = {})
{
    QList<Entry> entries;
    // Runs count + 1 passes so that other entries given the index count land after the last
    // vignette; for example Archive(2, {{2, "x"}}) gives v1.png, v2.png, x.
    for (int i = 0; i <= count; ++i) {
        for (const auto& o : others)
            if (o.first == i)
                entries.append({ o.second, QByteArray("not a vignette") });
        // The extra last pass adds only other entries, never a vignette.
        if (i < count)
            entries.append({ QStringLiteral("v%1.png").arg(i + 1), Png(20, 10, i) });
    }
    return entries;
}

} // namespace

// The vignette viewer on sample archives of a small project: paging,
// scaling, the boxes of a missing or unreadable archive and the zoom window.
class TestVignetteViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pages_data();
    void pages();
    void scaling_data();
    void scaling();
    void requests();
    void vignettesInCells();
    void zoom();

private:
    // Writes entries in order into a zip under the project's vindata folder; a failure to create
    // or write it stops the whole test run through qFatal.
    QString MakeSample(const QString& id, const QList<Entry>& entries);
    QString Position() const;
    int FilledCells() const;
    QStringList Tooltips() const;
    void Click(const char* button);

    // Holds the project for the whole run.
    QTemporaryDir dir;
    QString project;
    std::unique_ptr<BoxCapture> boxes;
};

void TestVignetteViewer::initTestCase()
{
    // Makes a project only when none exists yet, and reuses one already there.
    if (!g_Project)
        g_Project = new Project(nullptr);
    project = TestProject::Make(dir.path(), QStringLiteral("zem6_sn042_2024_vig"));
}

void TestVignetteViewer::init()
{
    boxes = std::make_unique<BoxCapture>();
    g_Project->Load(project, true);
}

void TestVignetteViewer::cleanup()
{
    // The dialog is hidden, not deleted, so the next test's Show starts from a hidden viewer that
    // still exists.
    if (g_DlgViewVignettes)
        g_DlgViewVignettes->hide();
    boxes.reset();
}

QString TestVignetteViewer::MakeSample(const QString& id, const QList<Entry>& entries)
{
    const QString path = project + QStringLiteral("/vindata/%1/%1_Images.zip").arg(id);
    QDir().mkpath(QFileInfo(path).path());
    ZipEntryWriter zip(path);
    if (!zip.Open())
        qFatal("cannot create %s", qPrintable(path));
    for (const Entry& e : entries)
        zip.Add(e.first, e.second.constData(), e.second.size());
    if (!zip.Close())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString TestVignetteViewer::Position() const
{
    return g_DlgViewVignettes->findChild<QLabel*>("label_position")->text();
}

// Counts every ClickableLabel child of the dialog that has a pixmap, so a cell whose entry failed
// to decode is not counted.
int TestVignetteViewer::FilledCells() const
{
    int filled = 0;
    for (const ClickableLabel* cell : g_DlgViewVignettes->findChildren<ClickableLabel*>())
        if (!cell->pixmap(Qt::ReturnByValue).isNull())
            ++filled;
    return filled;
}

// Returns the tooltips of cells 1 to 9 in order, skipping empty ones, which gives the entry names
// on the current page.
QStringList TestVignetteViewer::Tooltips() const
{
    QStringList tips;
    for (int k = 1; k <= 9; ++k) {
        const QString tip = g_DlgViewVignettes->findChild<ClickableLabel*>(QStringLiteral("label_%1").arg(k))->toolTip();
        if (!tip.isEmpty())
            tips << tip;
    }
    return tips;
}

void TestVignetteViewer::Click(const char* button)
{
    g_DlgViewVignettes->findChild<QPushButton*>(QLatin1String(button))->click();
}

void TestVignetteViewer::pages_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QStringList>("positions"); // shown, then after Next x3 and Previous x3
    QTest::addColumn<QList<int>>("filled");

    const QList<QPair<int, QString>> two { { 0, "vindrel.tsv" }, { 10, "x.PNG" } };
    // The third Next and the third Previous go past the last and first page, so the page label
    // repeats there. x.PNG, between v10 and v11, does not end in lowercase ".png" and takes no
    // cell: 20 vignettes fill 9, 9 and 2 cells.
    QTest::newRow("20 vignettes and 2 other entries")
        << Archive(20, two)
        << QStringList { "Page 1 of 3", "Page 2 of 3", "Page 3 of 3", "Page 3 of 3", "Page 2 of 3", "Page 1 of 3",
                         "Page 1 of 3" }
        << QList<int> { 9, 9, 2, 2, 9, 9, 9 };
    // As these values expect, three pages are shown here though the 18 vignettes fill only two;
    // the third page, holding the other entries, has no filled cell.
    QTest::newRow("18 vignettes and 2 other entries")
        << Archive(18, { { 18, "vindrel.tsv" }, { 18, "compute_vignette.txt" } })
        << QStringList { "Page 1 of 3", "Page 2 of 3", "Page 3 of 3", "Page 3 of 3", "Page 2 of 3", "Page 1 of 3",
                         "Page 1 of 3" }
        << QList<int> { 9, 9, 0, 0, 9, 9, 9 };
    // The other entry between v5 and v6 takes no cell, so both pages still hold 9 vignettes.
    QTest::newRow("18 vignettes and 1 other entry")
        << Archive(18, { { 5, "vindrel.tsv" } })
        << QStringList { "Page 1 of 2", "Page 2 of 2", "Page 2 of 2", "Page 2 of 2", "Page 1 of 2", "Page 1 of 2",
                         "Page 1 of 2" }
        << QList<int> { 9, 9, 9, 9, 9, 9, 9 };
}

void TestVignetteViewer::pages()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QStringList, positions);
    QFETCH(QList<int>, filled);

    MakeSample("P1", entries);
    DlgViewVignettes::Show("P1");
    // A readable archive raises no message box.
    QVERIFY(boxes->shown.isEmpty());
    QVERIFY(g_DlgViewVignettes->isVisible());
    QStringList seen;
    QList<int> cells;
    // Records the page label and filled cells after each step, and checks that no cell is named
    // after a non-vignette entry.
    const auto look = [&] {
        seen << Position();
        cells << FilledCells();
        // Only ".png" entries ever take a cell.
        for (const QString& tip : Tooltips())
            QVERIFY2(tip.endsWith(".png"), qPrintable(tip));
    };
    look();
    for (const char* b : { "btNextPage", "btNextPage", "btNextPage", "btPrevPage", "btPrevPage", "btPrevPage" }) {
        Click(b);
        look();
    }
    QCOMPARE(seen, positions);
    QCOMPARE(cells, filled);
}

void TestVignetteViewer::scaling_data()
{
    QTest::addColumn<cv::Size>("image");
    QTest::addColumn<cv::Size>("cell");
    QTest::addColumn<cv::Size>("shown");

    // 300x100 into 200x200 is scaled by 200/300, giving a height of 66.67, truncated to 66;
    // "small" shows that an image already inside the cell is not enlarged.
    QTest::newRow("wide") << cv::Size(300, 100) << cv::Size(200, 200) << cv::Size(200, 66);
    QTest::newRow("small") << cv::Size(50, 40) << cv::Size(200, 200) << cv::Size(50, 40);
    QTest::newRow("tall") << cv::Size(100, 300) << cv::Size(200, 200) << cv::Size(66, 200);
    // The height limits here: 180 to 150, so the width is 100 * 150 / 180 = 83.3, truncated to 83.
    QTest::newRow("taller than the cell") << cv::Size(100, 180) << cv::Size(200, 150) << cv::Size(83, 150);
    QTest::newRow("fits a flat cell") << cv::Size(180, 100) << cv::Size(200, 150) << cv::Size(180, 100);
    // 1000x1 into 10x10 would give a height of 0.01; the expected size keeps one row rather than
    // zero.
    QTest::newRow("one line") << cv::Size(1000, 1) << cv::Size(10, 10) << cv::Size(10, 1);
}

void TestVignetteViewer::scaling()
{
    QFETCH(cv::Size, image);
    QFETCH(cv::Size, cell);
    QFETCH(cv::Size, shown);
    QCOMPARE(VignettePager::FitSize(image, cell), shown);
}

void TestVignetteViewer::requests()
{
    MakeSample("S1", Archive(3));
    MakeSample("S2", Archive(12));
    // A file that starts like a zip but cannot be opened as one.
    TestProject::Touch(project + "/vindata/S3/S3_Images.zip", "PK not an archive");

    DlgViewVignettes::Show("S1");
    QCOMPARE(g_DlgViewVignettes->windowTitle(), QStringLiteral("Vignettes of sample S1"));
    // Three vignettes fit on a single page of nine.
    QCOMPARE(Position(), QStringLiteral("Page 1 of 1"));

    // A second sample while the viewer is open: its first page.
    DlgViewVignettes::Show("S2");
    QCOMPARE(g_DlgViewVignettes->windowTitle(), QStringLiteral("Vignettes of sample S2"));
    Click("btNextPage");
    QCOMPARE(Position(), QStringLiteral("Page 2 of 2"));
    const QStringList tips = Tooltips();
    // With 12 vignettes, page 2 holds only the last three.
    QCOMPARE(tips, QStringList({ "v10.png", "v11.png", "v12.png" }));

    // No archive: a box, and the viewer shows what it showed.
    DlgViewVignettes::Show("S4");
    QCOMPARE(boxes->titles(), QStringList { "Missing images" });
    QCOMPARE(BoxCapture::textOf(boxes->shown[0]),
             QStringLiteral("Images are not yet processed or missing\n") + project + "/vindata/S4/S4_Images.zip");
    // A missing archive leaves the title, page and cells of S2 as they were.
    QCOMPARE(g_DlgViewVignettes->windowTitle(), QStringLiteral("Vignettes of sample S2"));
    QCOMPARE(Position(), QStringLiteral("Page 2 of 2"));
    QCOMPARE(Tooltips(), tips);
    QCOMPARE(FilledCells(), 3);

    // An id that is no plain name never becomes a path.
    DlgViewVignettes::Show("../S2");
    // A path-like id raises the same box as a missing archive, and S2 stays on display.
    QCOMPARE(boxes->titles().last(), QStringLiteral("Missing images"));
    QCOMPARE(Tooltips(), tips);

    // An archive that does not open: its box; the earlier one is closed.
    DlgViewVignettes::Show("S3");
    QCOMPARE(boxes->titles().last(), QStringLiteral("Zip images file issue"));
    QCOMPARE(BoxCapture::textOf(boxes->shown.last()),
             QStringLiteral("Error while opening images zip file\n") + project + "/vindata/S3/S3_Images.zip");
    // Unlike a missing archive, a failed open does not leave S2's vignettes: moving back shows no
    // filled cell.
    Click("btPrevPage");
    QCOMPARE(FilledCells(), 0);

    // Close hides the dialog.
    Click("btClose");
    QVERIFY(!g_DlgViewVignettes->isVisible());
}

void TestVignetteViewer::vignettesInCells()
{
    // A large vignette is shrunk to its cell, a small one kept; an entry
    // that does not decode leaves its cell empty, named by its tooltip.
    MakeSample("S5", { { "big.png", Png(2000, 100) }, { "bad.png", QByteArray("\x89PNG broken") },
                       { "small.png", Png(12, 7) } });
    DlgViewVignettes::Show("S5");
    const auto* cell = g_DlgViewVignettes->findChild<ClickableLabel*>("label_1");
    QVERIFY(cell->width() > 0 && cell->height() > 0);
    // Holds one decoded image per cell of the page, in cell order.
    const auto& images = g_DlgViewVignettes->Images();
    QCOMPARE(images[0].cols, cell->width());
    // The width is scaled to the cell and the height by the same factor, truncated: for a
    // 200-pixel cell the factor is 10 and the height is 10.
    QCOMPARE(images[0].rows, int(100 / (2000.0 / cell->width())));
    QCOMPARE(cell->pixmap(Qt::ReturnByValue).width(), cell->width());
    // An entry that fails to decode is kept as a 1x1 placeholder with no pixmap, but its cell
    // still carries its name.
    QCOMPARE(images[1].size(), cv::Size(1, 1));
    QVERIFY(g_DlgViewVignettes->findChild<ClickableLabel*>("label_2")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(images[2].size(), cv::Size(12, 7));
    QCOMPARE(Tooltips(), QStringList({ "big.png", "bad.png", "small.png" }));
    QCOMPARE(FilledCells(), 2);

    // Cells of no size (a viewer squeezed flat) are left empty; nothing is
    // shrunk to nothing.
    g_DlgViewVignettes->findChild<ClickableLabel*>("label_1")->resize(0, 0);
    // Redraws the first page with the current cell sizes.
    g_DlgViewVignettes->ShowPage(0);
    QCOMPARE(FilledCells(), 0);
}

void TestVignetteViewer::zoom()
{
    MakeSample("S6", Archive(2));
    DlgViewVignettes::Show("S6");
    // An empty cell opens the zoom window on its one-pixel placeholder.
    QTest::mouseClick(g_DlgViewVignettes->findChild<ClickableLabel*>("label_9"), Qt::LeftButton);
    QWidget* zoom = nullptr;
    // Finds the visible top-level window titled "Zoom" opened by the click.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String("Zoom") && w->isVisible())
            zoom = w;
    QVERIFY(zoom);
    // Cell 9 has no vignette with two entries, so its image is the placeholder the zoom window
    // opened on.
    QCOMPARE(g_DlgViewVignettes->Images()[8].size(), cv::Size(1, 1));
    QTest::mouseClick(g_DlgViewVignettes->findChild<ClickableLabel*>("label_1"), Qt::LeftButton);
    // Clicking another cell leaves the same zoom window visible.
    QVERIFY(zoom->isVisible());
    // Closes any OpenCV highgui windows so that none outlives the test.
    cv::destroyAllWindows();
}

ZEM_TEST_MAIN(TestVignetteViewer)
#include "test_vignetteviewer.moc"
