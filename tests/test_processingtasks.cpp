/*
 * Tests how the worker turns queued rows into calls on the registered processing and export work,
 * what status text each run leaves, and when the pages reload. Each test makes a fresh worker,
 * builds a project directory, registers recorder callbacks, queues rows, waits until the worker is
 * idle, then checks the recorded calls and the final status. The recorders can run off the test
 * thread, so calls is shared under mutex. The "Gated" task holds the worker busy until the test
 * releases gate, which lets a test queue more rows behind it or change the open project first.
 */
#include "project/CThWorker.h"
#include "project/ProcessingTasks.h"
#include "project/Project.h"

#include "TestProject.h"
#include "TestSandbox.h"

#include <QMutex>
#include <QSemaphore>

#include <stdexcept>

// The worker's processing and export rows, with stand-in work that records
// what each row hands it.
class TestProcessingTasks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void runningTexts_data();
    void runningTexts();
    void unfinishedRunsSayWhy_data();
    void unfinishedRunsSayWhy();
    void tenZipTasksOneReload();
    void rowsWorkOnTheQueuedProject();
    void projectThatCannotBeLoaded();

private:
    // The stand-in work fails with a reason (or warns) for the id "bad",
    // and the sample work is stopped before its end for "stopped".
    void registerRecorders();
    void waitIdle();

    CThWorker* worker = nullptr;
    QTemporaryDir dir;
    // Guards calls, which both the recorders and the ProjectUpdated handler append to.
    QMutex mutex;
    QStringList calls; // "type|path|id|running text", and "reload" for ProjectUpdated
    // Permits that let a blocked "Gated" task return; tests release one, and cleanup releases ten.
    QSemaphore gate;
    // Released by each "Gated" task once it runs, so a test knows the worker is busy before it
    // queues more.
    QSemaphore started;
};

void TestProcessingTasks::initTestCase()
{
    if (!g_Project)
        g_Project = new Project(nullptr);
    // The direct connection runs the handler in whichever thread emits the signal, so the append
    // takes the mutex.
    connect(g_Project, &Project::ProjectUpdated, this, [this] {
        QMutexLocker lock(&mutex);
        calls << QStringLiteral("reload");
    }, Qt::DirectConnection);
    // Registered once for the whole test case, while the recorders are registered again in each
    // test. If nothing opens the gate within 10 s, the task throws rather than blocking forever.
    CThWorker::RegisterTask(QStringLiteral("Gated"), [this](CThWorker& w, const ZemTaskInfo&) {
        w.SetStatusText(QStringLiteral("Gated"));
        started.release();
        if (!gate.tryAcquire(1, 10000))
            throw std::runtime_error("gate never opened");
    });
}

void TestProcessingTasks::init()
{
    calls.clear();
    // Drains permits left over from the previous test's cleanup, so a new "Gated" task really
    // blocks; acquiring zero permits is a no-op.
    gate.acquire(gate.available());
    started.acquire(started.available());
    // Loads an empty path so each test starts from the same global project state.
    g_Project->Load(QString(), true);
    worker = new CThWorker;
}

void TestProcessingTasks::cleanup()
{
    // Frees any "Gated" task still waiting, so StopAndWait does not sit out the 10 s timeout.
    gate.release(10);
    worker->StopAndWait();
    delete worker;
    worker = nullptr;
}

void TestProcessingTasks::waitIdle()
{
    // Both counts must be zero; pendingCount alone could reach zero while the last row is still
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(worker->pendingCount == 0 && worker->busy == 0, 10000);
}

void TestProcessingTasks::registerRecorders()
{
    const auto record = [this](const char* type, const QString& path, const QString& id) {
        QMutexLocker lock(&mutex);
        // Captures the worker's status text at the moment the work runs, which is the running text
        // that the row set.
        calls << QStringLiteral("%1|%2|%3|%4").arg(QLatin1String(type), path, id, worker->StatusText());
    };
    ProcessingTasks::Work work;
    // Throws for "bad", returns false for "stopped" (stopped before its end) and true for any
    // other id.
    const auto sampleEnd = [](const QString& id) {
        if (id == "bad")
            throw std::runtime_error("unable to write the archive: No space left on device");
        return id != "stopped";
    };
    work.processData = [record, sampleEnd](const QString& path, const QString& id) {
        record("Data", path, id);
        return sampleEnd(id);
    };
    work.processImages = [record, sampleEnd](const QString& path, const QString& id) {
        record("Images", path, id);
        return sampleEnd(id);
    };
    // Records the path of the Project it was handed, so a test can tell which project the row
    // worked on.
    work.exportPlots = [record](Project& p, const QString& id) { record("ExportPlots", p.path, id); };
    work.exportOdv = [record](Project& p, const QString& file) {
        record("ExportODV", p.path, file);
        // Writes the ODV file so a test can check that it landed in the right project.
        TestProject::Touch(file, "odv");
    };
    work.zipVignettes = [record](const QString& path, const QString& id) {
        record("ZipVignettes", path, id);
        // A non-empty string is a warning; an empty one means success.
        return id == "bad" ? QStringLiteral("images.zip already exists") : QString();
    };
    ProcessingTasks::Register(work);
}

void TestProcessingTasks::runningTexts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("running");
    QTest::newRow("Data") << "Data" << "S1" << "Particules S1";
    QTest::newRow("Images") << "Images" << "S1" << "Images S1";
    QTest::newRow("ExportPlots") << "ExportPlots" << "S1" << "Export Plots S1";
    // ExportODV takes no id; its running text names the project instead.
    QTest::newRow("ExportODV") << "ExportODV" << "" << "Export ODV zem6_sn042_2024_tara";
    QTest::newRow("ZipVignettes") << "ZipVignettes" << "seq_01" << "Zip Vignettes seq_01";
}

void TestProcessingTasks::runningTexts()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, running);
    const QString project = TestProject::Make(dir.path(), "zem6_sn042_2024_tara");
    registerRecorders();
    worker->QueueTask(project, id, type);
    waitIdle();
    // The last task of a run reloads the pages, so they show what it made.
    QCOMPARE(calls.size(), 2);
    QVERIFY2(calls.first().endsWith("|" + running), qPrintable(calls.first()));
    QCOMPARE(calls.last(), QString("reload"));
    // On success, " done!!" is appended to the running text.
    QCOMPARE(worker->StatusText(), running + " done!!");
}

void TestProcessingTasks::unfinishedRunsSayWhy_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("status");
    const QString full = "unable to write the archive: No space left on device";
    // Failures name the row type ("Data") rather than the running text ("Particules") and end with
    // the thrown message.
    QTest::newRow("Data failed") << "Data" << "bad" << "Particules" << "Error : Data bad failed : " + full;
    QTest::newRow("Images failed") << "Images" << "bad" << "Images" << "Error : Images bad failed : " + full;
    // A stopped or warning run uses the running text plus the id, then the reason, and still ends
    // in " done!!".
    QTest::newRow("Data stopped") << "Data" << "stopped" << "Particules"
                                  << "Warn:Particules stopped:stopped, nothing changed done!!";
    QTest::newRow("Images stopped") << "Images" << "stopped" << "Images"
                                    << "Warn:Images stopped:stopped, nothing changed done!!";
    QTest::newRow("ZipVignettes warning") << "ZipVignettes" << "bad" << "Zip Vignettes"
                                          << "Warn:Zip Vignettes bad:images.zip already exists done!!";
}

// A run that failed ends its row with its reason, never as a success; one
// stopped or with a warning says so; the next good run is a success. The
// pages reload after each.
void TestProcessingTasks::unfinishedRunsSayWhy()
{
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QString, running);
    QFETCH(QString, status);
    const QString project = TestProject::Make(dir.path(), "zem6_sn042_2024_tara");
    registerRecorders();
    worker->QueueTask(project, id, type);
    waitIdle();
    QCOMPARE(worker->StatusText(), status);
    // A good run after an unfinished one must report plain success and not carry the old status
    // over.
    worker->QueueTask(project, "good", type);
    waitIdle();
    QCOMPARE(worker->StatusText(), running + " good done!!");
    QCOMPARE(calls.count("reload"), 2);
}

void TestProcessingTasks::tenZipTasksOneReload()
{
    const QString project = TestProject::Make(dir.path(), "zem6_sn042_2024_tara");
    registerRecorders();
    worker->QueueTask(project, QString(), "Gated");
    // Waits until the worker is blocked, so all ten rows are queued behind "Gated" as one run.
    QVERIFY(started.tryAcquire(1, 5000));
    for (int i = 0; i < 10; ++i)
        worker->QueueTask(project, QString::number(i), "ZipVignettes");
    gate.release();
    waitIdle();
    // 11 is ten recorded zips plus a single reload at the end; "Gated" records nothing.
    QCOMPARE(calls.size(), 11);
    QCOMPARE(calls.count("reload"), 1);
    QCOMPARE(calls.last(), QString("reload"));
    // The tenth record carries id 9, which shows the rows ran in queue order.
    QVERIFY(calls.at(9).startsWith("ZipVignettes|" + project + "|9|"));
}

void TestProcessingTasks::rowsWorkOnTheQueuedProject()
{
    // Project A gets one meta row with profileid S1.
    const QString a = TestProject::Make(dir.path(), "zem6_sn042_2024_tara", { { { "profileid", "S1" } } });
    const QString b = TestProject::Make(dir.path(), "zem6_sn043_2025_other");
    registerRecorders();
    worker->QueueTask(a, QString(), "Gated");
    QVERIFY(started.tryAcquire(1, 5000));
    // Queued for A, then the operator opens B before they run.
    worker->QueueTask(a, "S1", "Data");
    worker->QueueTask(a, "S1", "Images");
    worker->QueueTask(a, "S1", "ExportPlots");
    // The id given to ExportODV is ignored; the file path is built from the project name, as odv
    // shows below.
    worker->QueueTask(a, "not-the-name", "ExportODV");
    worker->QueueTask(a, "seq_01", "ZipVignettes");
    // Opening B while the worker is blocked checks that the rows still use A's path.
    g_Project->Load(b, true);
    // The spy is created after the Load, so it counts only loads that happen during the run.
    QSignalSpy loaded(g_Project, &Project::ProjectLoaded);
    const RAMCsv metaBefore = g_Project->meta;
    gate.release();
    waitIdle();

    const QString odv = a + "/results/zem6_sn042_2024_tara_odv.txt";
    QCOMPARE(calls, QStringList({ "Data|" + a + "|S1|Particules S1", "Images|" + a + "|S1|Images S1",
                                  "ExportPlots|" + a + "|S1|Export Plots S1",
                                  "ExportODV|" + a + "|" + odv + "|Export ODV zem6_sn042_2024_tara",
                                  "ZipVignettes|" + a + "|seq_01|Zip Vignettes seq_01", "reload" }));
    QVERIFY(QFile::exists(odv));
    // Nothing was written into B.
    QVERIFY(!QFile::exists(b + "/results"));
    // g_Project is only ever made to emit ProjectUpdated.
    QCOMPARE(loaded.size(), 0);
    QCOMPARE(g_Project->path, b);
    // B's meta rows are unchanged by the run.
    QCOMPARE(g_Project->meta.rows, metaBefore.rows);
}

void TestProcessingTasks::projectThatCannotBeLoaded()
{
    registerRecorders();
    // This directory is never created, so opening the project fails.
    const QString gone = dir.path() + "/zem6_sn042_2024_gone";
    const QStringList types { "Data", "Images", "ExportPlots", "ExportODV" };
    for (const QString& type : types) {
        worker->QueueTask(gone, type == "ExportODV" ? QString() : "S1", type);
        // Waits after each row so that each row's own status is checked.
        waitIdle();
        // Only the prefix is compared; with an empty id, ExportODV's text has two spaces before
        // "failed".
        QVERIFY2(worker->StatusText().startsWith(QStringLiteral("Error : %1 %2 failed : Unable to open the project")
                                                     .arg(type, type == "ExportODV" ? QString() : "S1")),
                 qPrintable(worker->StatusText()));
    }
    // No work ran; the pages still reload after each run.
    QCOMPARE(calls, QStringList({ "reload", "reload", "reload", "reload" }));
    // A failed open must not create the project directory.
    QVERIFY(!QFile::exists(gone));
}

ZEM_TEST_MAIN(TestProcessingTasks)
#include "test_processingtasks.moc"
