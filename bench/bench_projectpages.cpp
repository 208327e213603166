// The sequences and samples pages on a large project: 2 000 raw sequence
// folders and 5 000 samples (half of them processed). Measures, with the
// main window shown and every page listening:
//  - each page's reload on ProjectUpdated and its first paint after it;
//  - the GUI thread's time to queue every sample ("Process Data") and every
//    sequence ("ZIP Vignettes");
//  - the longest GUI-thread stall while 100 queued tasks update the counter,
//    the last of them reloading the pages.
//
//   bench_projectpages [runs] [picture-prefix]
//
// With a prefix, a picture of the window on each page is saved as
// <prefix>-sequences.png and <prefix>-samples.png.
//
// The zip work is a stand-in of about 2 ms, so that the figures are the GUI's.
// Settings, logs and the project go to a temporary folder.
#include "core/PelTraceMgrShutdown.h"
#include "core/QMobelApplication.h"
#include "mainwindow/FPrjSample.h"
#include "mainwindow/FPrjSeq.h"
#include "mainwindow/MainWindow.h"
#include "project/CThWorker.h"
#include "project/ProcessingTasks.h"
#include "project/Project.h"
#include "project/RAMCsv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// Bytes default to none, giving a zero-byte file; a failed open or a short write ends the program
// through qFatal.
void touch(const QString& file, const QByteArray& bytes = QByteArray())
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file));
}

QString makeProject(const QString& parent)
{
    const QString name = QStringLiteral("zem6_sn042_2024_bench");
    const QString path = parent + QLatin1Char('/') + name;
    for (const char* sub : { "config", "raw", "meta", "vindata" })
        QDir().mkpath(path + QLatin1Char('/') + QLatin1String(sub));
    for (int i = 0; i < 2000; ++i) {
        // Six zero-padded digits: i = 7 gives "20240101-000007".
        const QString seq = QStringLiteral("20240101-%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString folder = path + QStringLiteral("/raw/") + seq;
        QDir().mkpath(folder);
        touch(folder + QLatin1Char('/') + seq + QStringLiteral("_data.txt"), "20240101-120000-001,1.0,3.5,1:64,3,1,1;\n");
        // Even folders only, so 1 000 of the 2 000 get an empty images.zip.
        if (i % 2 == 0)
            touch(folder + QStringLiteral("/images.zip"));
    }
    // The sample table is built directly, with ';' as separator and the project's metadata
    // columns, without loading a project.
    RAMCsv meta(QStringLiteral(";"));
    meta.SetColumns(Project::MetaColumns());
    for (int i = 0; i < 5000; ++i) {
        const QString id = QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
        const uint32_t r = meta.AddRow();
        meta.SetValue(r, QStringLiteral("profileid"), id);
        // Sample i points at sequence i % 2000. Samples with i divisible by 3 get "T" and the rest
        // get "P", which makes 1 667 and 3 333.
        meta.SetValue(r, QStringLiteral("filename"), QStringLiteral("20240101-%1").arg(i % 2000, 6, 10, QLatin1Char('0')));
        meta.SetValue(r, QStringLiteral("sampletype"), i % 3 ? QStringLiteral("P") : QStringLiteral("T"));
        meta.SetValue(r, QStringLiteral("latitude"), QStringLiteral("43.5"));
        // Even samples, 2 500 of the 5 000, get an empty particle archive in their own vindata
        // folder.
        if (i % 2 == 0) {
            QDir().mkpath(path + QStringLiteral("/vindata/") + id);
            touch(path + QStringLiteral("/vindata/%1/%1_Particule.zip").arg(id));
        }
    }
    // Given only a path and a folder name, this project serves to compute where the sample table
    // is saved.
    Project where;
    where.path = path;
    where.folderName = name;
    if (!meta.SaveFile(where.GetMetaHeaderPath()))
        qFatal("cannot write the sample table");
    return path;
}

struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    // Sorting puts the minimum at the front and the maximum at the back, and the median is the
    // upper middle. Since runs is at least 1, each figure holds a value when printed.
    void print(const char* what)
    {
        std::sort(ms.begin(), ms.end());
        std::printf("%-52s min %7.1f  median %7.1f  max %7.1f ms  (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
                    ms.back(), ms.size());
    }
};

double timed(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// The longest gap between two turns of the GUI thread's event loop.
class StallMeter : public QObject {
public:
    // A zero-interval timer fires on each pass of the event loop once the loop is free. The widest
    // gap between two firings is therefore the longest stretch the GUI thread spent on other work.
    StallMeter()
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        // last is zeroed together with the clock, so the first gap is measured from start().
        last = 0;
        longest = 0;
        timer.start();
    }
    double stop()
    {
        timer.stop();
        return longest / 1e6;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};
}

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // Made absolute before the current folder moves into the sandbox; otherwise a relative prefix
    // would resolve there.
    const QString pictures = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    QTemporaryDir sandbox;
    // QSettings and XDG_CONFIG_HOME both point into the sandbox before the application object
    // exists.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, sandbox.path());
    QDir::setCurrent(sandbox.path());

    // Qt honours this attribute only when it is set before the application object is built.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QMobelApplication app(argc, argv);
    app.setStyleSheet(QMobelApplication::StyleSheet());
    QCoreApplication::setOrganizationName(QStringLiteral("DIZOvo"));
    QCoreApplication::setApplicationName(QStringLiteral("DIZOvo"));
    QSettings().setValue(QStringLiteral("hidelogin"), QStringLiteral("Y"));

    const QString project = makeProject(sandbox.path());
    {
        MainWindow w(nullptr);
        w.resize(1400, 900);
        w.show();
        // The event loop runs with a 1 ms poll until the window reports its start-up done, then
        // quits, so the measures below run outside exec().
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (w.StartupDone())
                app.quit();
        });
        poll.start(1);
        app.exec();
        poll.stop();

        auto* stack = w.findChild<QStackedWidget*>(QStringLiteral("swBottom"));
        auto* seqPage = w.findChild<FPrjSeq*>();
        auto* samplePage = w.findChild<FPrjSample*>();
        // One pass over pending events, such as a page switch, before each timing.
        const auto settle = [&] { QCoreApplication::processEvents(); };

        Figures load;
        for (int i = 0; i < runs; ++i)
            load.add(timed([&] { g_Project->Load(project, true); }));
        std::printf("project: %d sequences, %d samples\n", seqPage->seqModel.rowCount(),
                    int(g_Project->meta.rows.size()));

        Figures seqReload, seqPaint, sampleReload, samplePaint, both;
        for (int i = 0; i < runs; ++i) {
            stack->setCurrentWidget(seqPage);
            settle();
            // Each page's reload is called directly and repaint() paints at once, so each timing
            // covers that page alone. The last timing emits ProjectUpdated to every listener and
            // then paints the samples page.
            seqReload.add(timed([&] { seqPage->ProjectLoaded(); }));
            seqPaint.add(timed([&] { seqPage->repaint(); }));
            stack->setCurrentWidget(samplePage);
            settle();
            sampleReload.add(timed([&] { samplePage->Refresh(); }));
            samplePaint.add(timed([&] { samplePage->repaint(); }));
            both.add(timed([&] {
                emit g_Project->ProjectUpdated();
                samplePage->repaint();
            }));
        }

        // Queuing everything, then dropping it: the GUI's share only.
        Figures processAll, zipAll;
        for (int i = 0; i < runs; ++i) {
            // Cancelling is off during the click so the tasks get queued. It is then turned on,
            // and events run in 5 ms slices until the worker has nothing pending and is idle. Only
            // the click's GUI time is measured, and each click starts on an empty queue.
            g_Worker->cancelRequested = false;
            processAll.add(timed([&] { samplePage->findChild<QPushButton*>(QStringLiteral("btProcessAllData"))->click(); }));
            g_Worker->cancelRequested = true;
            while (g_Worker->pendingCount > 0 || g_Worker->busy)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            zipAll.add(timed([&] { seqPage->findChild<QPushButton*>(QStringLiteral("btMakeZipVignetteAll"))->click(); }));
            g_Worker->cancelRequested = true;
            while (g_Worker->pendingCount > 0 || g_Worker->busy)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }

        ProcessingTasks::Work work;
        // The zip step becomes a 2 ms sleep returning an empty string, so the measured stall comes
        // from the GUI thread's own work.
        work.zipVignettes = [](const QString&, const QString&) {
            QThread::usleep(2000);
            return QString();
        };
        ProcessingTasks::Register(work);
        Figures stall;
        StallMeter meter;
        for (int i = 0; i < runs; ++i) {
            // Odd runs use the sequences page and even runs the samples page; the cast gives both
            // branches one type.
            stack->setCurrentWidget(i % 2 ? static_cast<QWidget*>(seqPage) : samplePage);
            settle();
            meter.start();
            // Tasks for sequences 000000 to 000099.
            for (int t = 0; t < 100; ++t)
                g_Worker->QueueTask(project, QStringLiteral("20240101-%1").arg(t, 6, 10, QLatin1Char('0')),
                                    QStringLiteral("ZipVignettes"), true);
            while (g_Worker->pendingCount > 0 || g_Worker->busy)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Twenty more passes after the queue drains let updates posted by the last tasks be
            // handled before the meter stops.
            for (int k = 0; k < 20; ++k)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            stall.add(meter.stop());
        }

        if (!pictures.isEmpty()) {
            // The queue loop above left cancelling on; it is cleared and the project reloaded
            // before the pictures are grabbed.
            g_Worker->cancelRequested = false;
            g_Project->Load(project, true);
            stack->setCurrentWidget(seqPage);
            settle();
            w.grab().save(pictures + QStringLiteral("-sequences.png"));
            stack->setCurrentWidget(samplePage);
            settle();
            w.grab().save(pictures + QStringLiteral("-samples.png"));
        }

        load.print("Project::Load, both pages reloading");
        seqReload.print("sequences page reload (2 000 folders)");
        seqPaint.print("sequences page first paint after reload");
        sampleReload.print("samples page reload (5 000 samples)");
        samplePaint.print("samples page first paint after reload");
        both.print("ProjectUpdated, both pages, samples page painted");
        processAll.print("Process Data of all samples (2 500 queued)");
        zipAll.print("ZIP Vignettes of all sequences (1 000 queued)");
        stall.print("longest GUI stall, 100 queued zip tasks");
    }
    // The window is destroyed when the block closes, before the worker and trace shutdowns run.
    CThWorker::Shutdown();
    PelTraceMgrShutdown::StopAll();
    return 0;
}
