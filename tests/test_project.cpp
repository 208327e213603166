#include "core/FolderLock.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/PelTraceMgrShutdown.h"
#include "core/WriteAside.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/comm.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/ProjectCreation.h"
#include "project/ProjectFolderInfo.h"

#include "FileSizeLimit.h"
#include "FolderHold.h"
#include "HeldWorkerTask.h"
#include "SimInstrument.h"
#include "TestSandbox.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A project folder with its config subfolder, below the test's working folder.
QString makeProject(const QString& name, bool withConfig = true)
{
    QDir().mkpath(name + (withConfig ? "/config" : "/raw"));
    return QDir(name).absolutePath();
}

// Makes project the program's open one for the scope.
struct OpenProject {
    explicit OpenProject(Project& project) : before(g_Project) { g_Project = &project; }
    ~OpenProject() { g_Project = before; }
    Project* const before;
};

// The traces issued while it lives; those of earlier steps are delivered
// before it listens.
struct TracesFromHere {
    TracesFromHere()
    {
        PelTraceMgrShutdown::Flush();
        QObject::connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
                         [this](PelTraceMgrMsgPtr m) { list << m; });
    }
    QList<PelTraceMgrMsgPtr> list;
    QObject receiver; // goes first, and its connection with it
};

// Whether another running program could hold the project in folder now.
bool ProjectFree(const QString& folder)
{
    return FolderHold::Free(folder);
}

// What a second running DIZovo makes of folder when it opens it: "opened
// <folder>" or "refused <what it tells its operator>".
QString OpenedByAnotherProgram(const QString& folder)
{
    QProcess other;
    other.start(QStringLiteral(ZEM_PROJECT_OPEN_HELPER), { folder });
    if (!other.waitForFinished(60000) || other.exitStatus() != QProcess::NormalExit || other.exitCode() != 0)
        return QStringLiteral("the other program failed: ") + QString::fromLocal8Bit(other.readAllStandardError());
    return QString::fromLocal8Bit(other.readAllStandardOutput()).trimmed();
}

QString HeldElsewhereText(const QString& folder)
{
    return "The project " + QDir::toNativeSeparators(folder)
        + " is open in another running DIZovo, or that program's jobs still work in it. Close it there, or wait "
          "for its jobs to end, then open it here.";
}

// The program's worker for the scope, for the tests of what its jobs hold.
struct ProgramWorker {
    ProgramWorker() { g_Worker = new CThWorker; }
    ~ProgramWorker()
    {
        g_Worker->StopAndWait();
        delete g_Worker;
        g_Worker = nullptr;
    }
};
}

class TestProject : public QObject {
    Q_OBJECT
private slots:
    void parseFolderName_data();
    void parseFolderName();
    void roundTrip_data();
    void roundTrip();

    void loadOpensAndRefuses();
    void loadEmptyPathTracesNothing();
    void loadChecksTheInstrument();
    void loadWithoutInstrumentTakesProjectConfig();
    void projectHeldByAnotherProgramIsLeftAlone();
    void projectHeldWhileOpen();
    void projectHeldWhileItsJobsRun_data();
    void projectHeldWhileItsJobsRun();
    void droppedJobsLetTheirProjectGo();
    void logFolderAndProjectHeldApart_data();
    void logFolderAndProjectHeldApart();
    void projectHeldWhateverBecomesOfItsConfig_data();
    void projectHeldWhateverBecomesOfItsConfig();
    void projectOnAFileSystemWithoutLocks_data();
    void projectOnAFileSystemWithoutLocks();
    void projectFreedThoughAProgramStartedFromItRuns();
    void headerTableShapes();
    void pathsNeedAProjectAndPlainIds();
    void cruiseInfo();
    void failedSaveKeepsOldFiles();
    void dateChecks_data();
    void dateChecks();
    void creationChecks();
    void creationMakesAProjectThatOpens();
};

void TestProject::parseFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("parts"); // prefix, sn, date, cruise

    QTest::newRow("plain") << "zem6_sn000008lp_2021_my_cruise" << QStringList { "zem6", "000008lp", "2021", "my_cruise" };
    QTest::newRow("full date") << "zem5_sn001_20190612_x" << QStringList { "zem5", "001", "20190612", "x" };
    QTest::newRow("whole path") << "/data/cruises/zem6_sn12_2021_abc"
                                << QStringList { "/data/cruises/zem6", "12", "2021", "abc" };
    QTest::newRow("no _sn") << "zem6_000008lp_2021_x" << QStringList { "", "", "", "" };
    QTest::newRow("missing cruise") << "zem6_sn1_2021" << QStringList { "", "", "", "" };
    QTest::newRow("case kept") << "ZEM6_snAB_2021_X" << QStringList { "ZEM6", "AB", "2021", "X" };
    QTest::newRow("last _sn that fits wins") << "zem6_sn1_2021_a_snb_2020_c"
                                             << QStringList { "zem6_sn1_2021_a", "b", "2020", "c" };
    QTest::newRow("_sn inside cruise without two parts after it")
        << "zem6_sn1_2021_a_snb_c" << QStringList { "zem6", "1", "2021", "a_snb_c" };
    QTest::newRow("underscore in sn is read as the date") << "zem6_sn00_8lp_2021_x"
                                                          << QStringList { "zem6", "00", "8lp", "2021_x" };
}

void TestProject::parseFolderName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, parts);
    const ProjectFolderInfo info = ProjectFolderInfo::Parse(name);
    QCOMPARE(QStringList({ info.prefix, info.sn, info.date, info.cruise }), parts);
}

void TestProject::roundTrip_data()
{
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("cruise");
    QTest::addColumn<QString>("folder"); // empty = refused

    QTest::newRow("typical") << "000008LP" << "2021" << "My_Cruise" << "zem6_sn000008lp_2021_my_cruise";
    QTest::newRow("blank in cruise") << "12" << "202106" << "Leg 2" << "zem6_sn12_202106_leg_2";
    QTest::newRow("underscore in sn") << "00_8" << "2021" << "x" << "";
    QTest::newRow("missing parameter text") << "Missing parameter Camera_ref" << "2021" << "x" << "";
    QTest::newRow("empty sn") << "" << "2021" << "x" << "";
    QTest::newRow("empty cruise") << "12" << "2021" << "" << "";
    QTest::newRow("cruise hides another _sn") << "12" << "2021" << "a_snb_2020_c" << "";
    QTest::newRow("slash in cruise") << "12" << "2021" << "a/b" << "";
    QTest::newRow("climbing cruise") << "12" << "2021" << ".." << "";
    QTest::newRow("cruise with _sn that still reads back") << "12" << "2021" << "a_snb_c" << "zem6_sn12_2021_a_snb_c";
}

void TestProject::roundTrip()
{
    QFETCH(QString, sn);
    QFETCH(QString, date);
    QFETCH(QString, cruise);
    QFETCH(QString, folder);
    const QString error = ProjectFolderInfo::CheckRoundTrip(sn, date, cruise);
    if (folder.isEmpty()) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ProjectFolderInfo::BuildName(sn, date, cruise), folder);
    const ProjectFolderInfo back = ProjectFolderInfo::Parse(folder);
    QCOMPARE(back.sn, sn.toLower());
    QCOMPARE(back.date, date);
}

void TestProject::loadOpensAndRefuses()
{
    Project p;
    QSignalSpy loaded(&p, &Project::ProjectLoaded);
    const QString good = makeProject("zem5_sn001_20190612_x");
    p.Load("zem5_sn001_20190612_x", true); // relative to the working folder
    QCOMPARE(p.path, good);
    QCOMPARE(p.folderName, QString("zem5_sn001_20190612_x"));
    QVERIFY(p.isZem5);
    QCOMPARE(p.GetSN(), QString("001"));
    QCOMPARE(p.GetMetaHeaderPath(), good + "/meta/zem5_header_sn001_20190612_x.txt");
    QCOMPARE(loaded.size(), 1);

    makeProject("ZEM5_sn002_2019_y");
    p.Load("ZEM5_sn002_2019_y/", true);
    QCOMPARE(p.folderName, QString("ZEM5_sn002_2019_y"));
    QVERIFY(!p.isZem5);

    // Refused folders leave no project open, the earlier one closed.
    makeProject("zem6_sn1_2021_noconfig", false);
    writeFile("zem6_sn1_2021_noconfig/meta/zem6_header_sn1_2021_noconfig.txt", "profileid\r\nA\r\n");
    for (const QString& bad : { QString("zem6_sn1_2021_noconfig"), QString("missing_folder") }) {
        p.Load(good, true);
        p.Load(bad, true);
        QVERIFY(p.path.isEmpty());
        QVERIFY(p.folderName.isEmpty());
        QVERIFY(p.meta.header.isEmpty());
        QVERIFY(p.GetMetaHeaderPath().isEmpty());
    }
    QCOMPARE(loaded.size(), 6);
}

void TestProject::loadEmptyPathTracesNothing()
{
    TracesFromHere traced;
    QList<PelTraceMgrMsgPtr>& traces = traced.list;
    Project p;
    QSignalSpy loaded(&p, &Project::ProjectLoaded);
    p.Load(QString(), false);
    QCOMPARE(loaded.size(), 1);
    p.Load("no_such_folder", true);
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 1, 5000);
    QCOMPARE(traces[0]->text, QString("Project no_such_folder : Directory not found"));
    QCOMPARE(traces[0]->module, QString("Project"));
    QCOMPARE(traces[0]->level, int(PelTraceMgrLevel::Information));
}

void TestProject::loadChecksTheInstrument()
{
    sim::SimInstrument sim; // Camera_ref ZEM6LP0042
    QVERIFY(init_comm(sim.devicePath(), 38400));
    const QString mine = makeProject("zem6_snzem6lp0042_2021_x"); // lower case, as the dialog names it
    const QString other = makeProject("zem6_sn000009lp_2021_x");
    Project p;
    QSignalSpy loaded(&p, &Project::ProjectLoaded);

    p.Load("zem6_snzem6lp0042_2021_x", false); // the serial numbers compare without case
    QCOMPARE(p.path, mine);
    QCOMPARE(InterfaceCamera::SensorSN, std::string("ZEM6LP0042"));
    QVERIFY(sim.commandCount() > 0);

    PelTraceMgrShutdown::Flush();
    QList<PelTraceMgrMsgPtr> traces;
    QObject receiver;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
            [&](PelTraceMgrMsgPtr m) { if (m->module == "Project") traces << m; });
    p.Load(other, false);
    QVERIFY(p.path.isEmpty());
    QCOMPARE(loaded.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 1, 5000);
    QCOMPARE(traces[0]->text,
             QString("Project zem6_sn000009lp_2021_x can't be loaded because is not related to sensor ZEM6LP0042"));

    // Workers' loads never speak to the instrument.
    sim.clearLog();
    p.Load(other, true);
    QCOMPARE(p.path, other);
    QCOMPARE(sim.commandCount(), 0);
    close_comm();
}

void TestProject::loadWithoutInstrumentTakesProjectConfig()
{
    close_comm();
    const QString dir = makeProject("zem6_sn7_2021_noinst");
    param_list_t hw;
    init_hwconf_params(&hw);
    SetParamFromText(&hw, "Camera_ref", "SEVEN");
    QVERIFY(write_params_to_file(QFile::encodeName(dir + "/config/HW_CTD_SEVEN.txt").toStdString(), &hw));
    ParamMgt::SensorTimetable = { time_program_t {} };
    Project p;
    g_Project = &p;
    QSignalSpy mode(&p, &Project::SensorModeUpdated);
    p.Load(dir, false);
    g_Project = nullptr;
    QCOMPARE(p.path, dir);
    QVERIFY(InterfaceCamera::SensorSN.empty());
    QCOMPARE(mode.size(), 1);
    QCOMPARE(GetParamAsText(&ParamMgt::SensorHwConf, "Camera_ref"), std::string("SEVEN"));
    QCOMPARE(ParamMgt::SensorAcqConf.size(), std::size_t(10));
    QVERIFY(ParamMgt::SensorTimetable.empty());
}

// Another running program's work in progress in its project (a download
// arriving, a merge being built, a table being written) is no leftover of a
// killed one: the project is not opened, and nothing in it is swept, read or
// written.
void TestProject::projectHeldByAnotherProgramIsLeftAlone()
{
    const QString folder = makeProject("zem6_sn5_2024_held");
    const QString table = folder + "/meta/zem6_header_sn5_2024_held.txt";
    writeFile(table, "profileid;comment\r\ns1;theirs\r\n");
    QDir().mkpath(folder + "/raw");
    QTemporaryDir arriving(WriteAside::DownloadTemplate(folder + "/raw/SEQ"));
    arriving.setAutoRemove(false);
    writeFile(arriving.path() + "/SEQ_data.txt", "half");
    QTemporaryDir merging(WriteAside::FolderTemplate(folder + "/raw"));
    merging.setAutoRemove(false);
    writeFile(merging.path() + "/M_data.txt", "half");
    QTemporaryFile tableWrite(WriteAside::FileTemplate(table));
    tableWrite.setAutoRemove(false);
    QVERIFY(tableWrite.open());
    tableWrite.write("profileid;comment\r\ns1;theirs\r\ns2;half");
    tableWrite.close();
    int other = FolderHold::AsAnotherProgram(folder);
    QVERIFY(other >= 0);
    const auto end = qScopeGuard([&other] {
        if (other >= 0)
            ::close(other);
    });

    TracesFromHere traced;
    QList<PelTraceMgrMsgPtr>& traces = traced.list;
    Project p;
    const OpenProject open(p);
    QSignalSpy loaded(&p, &Project::ProjectLoaded);
    p.Load(folder, true);
    QCOMPARE(loaded.size(), 1);
    QVERIFY(p.path.isEmpty());
    QVERIFY(p.meta.rows.isEmpty());
    const QString told = HeldElsewhereText(folder);
    QCOMPARE(p.heldElsewhere, told);
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 1, 5000);
    QCOMPARE(traces[0]->text, told);
    QCOMPARE(traces[0]->module, QString("Project"));
    QCOMPARE(traces[0]->level, int(PelTraceMgrLevel::Error));
    QCOMPARE(readAll(arriving.path() + "/SEQ_data.txt"), QByteArray("half"));
    QCOMPARE(readAll(merging.path() + "/M_data.txt"), QByteArray("half"));
    QCOMPARE(readAll(tableWrite.fileName()), QByteArray("profileid;comment\r\ns1;theirs\r\ns2;half"));
    QCOMPARE(readAll(table), QByteArray("profileid;comment\r\ns1;theirs\r\n"));

    // Once the other program has ended, the project is this one's, and what
    // that program left is swept.
    ::close(other);
    other = -1;
    p.Load(folder, true);
    QCOMPARE(p.path, folder);
    QVERIFY(p.heldElsewhere.isEmpty());
    QCOMPARE(p.meta.GetValue(0, "comment"), QString("theirs"));
    QVERIFY(!QFileInfo::exists(arriving.path()));
    QVERIFY(!QFileInfo::exists(merging.path()));
    QVERIFY(!QFileInfo::exists(tableWrite.fileName()));
}

// The open project holds its folder from its opening to its closing, the
// log folder's rule; the projects of the worker's tasks hold nothing.
void TestProject::projectHeldWhileOpen()
{
    close_comm(); // an opening that identifies the instrument finds none
    const QString a = makeProject("zem6_sn6_2024_a");
    const QString b = makeProject("zem6_sn6_2024_b");
    Project p;
    const OpenProject open(p);
    p.Load(a, true);
    QCOMPARE(p.path, a);
    QVERIFY(!ProjectFree(a));
    // Opened again from this program (the recent list, the Open dialog), it
    // is this program's all along: never free for another in between.
    QList<bool> freeDuringTheOpening;
    QObject context;
    connect(&p, &Project::SensorModeUpdated, &context, [&] { freeDuringTheOpening << ProjectFree(a); });
    p.Load(a + "/", false);
    QCOMPARE(freeDuringTheOpening, QList<bool>({ false }));
    QCOMPARE(p.path, a);
    QVERIFY(p.heldElsewhere.isEmpty());
    QVERIFY(!ProjectFree(a));
    // Switching lets the first go.
    p.Load(b, true);
    QCOMPARE(p.path, b);
    QVERIFY(ProjectFree(a));
    QVERIFY(!ProjectFree(b));
    // A refused folder closes the open project, and lets it go too.
    p.Load("missing_folder", true);
    QVERIFY(ProjectFree(b));
    p.Load(b, true);
    p.Load(QString(), true);
    QVERIFY(ProjectFree(b));

    Project task;
    task.Load(a, true);
    QCOMPARE(task.path, a);
    QVERIFY(ProjectFree(a));
}

// A job works in the project it was queued for until it ends, whatever the
// open project becomes meanwhile: another program's opening would take its
// work in progress for a killed program's leftovers and sweep it.
void TestProject::projectHeldWhileItsJobsRun_data()
{
    QTest::addColumn<QString>("then"); // what the program opens once the job runs; "" closes
    QTest::addColumn<bool>("fails");   // the job ends with a failure

    QTest::newRow("another project opened") << "zem6_sn9_2024_q" << false;
    QTest::newRow("project closed") << "" << false;
    QTest::newRow("the job fails") << "zem6_sn9_2024_q" << true;
}

void TestProject::projectHeldWhileItsJobsRun()
{
    QFETCH(QString, then);
    QFETCH(bool, fails);
    const QString folder = makeProject("zem6_sn9_2024_p");
    const QString next = then.isEmpty() ? QString() : makeProject(then);
    ProgramWorker worker;
    Project p;
    const OpenProject open(p);
    p.Load(folder, true);
    HeldWorkerTask job(QStringLiteral("test-hold"));
    g_Worker->QueueTask(folder, QStringLiteral("SEQ"), QStringLiteral("test-hold"));
    QVERIFY(job.WaitStarted(10000));
    QDir().mkpath(folder + "/raw");
    QTemporaryDir arriving(WriteAside::DownloadTemplate(folder + "/raw/SEQ"));
    arriving.setAutoRemove(false);
    writeFile(arriving.path() + "/SEQ_data.txt", "half");

    p.Load(next, true);
    QCOMPARE(p.path, next);
    QVERIFY(!ProjectFree(folder));
    QCOMPARE(OpenedByAnotherProgram(folder), "refused " + HeldElsewhereText(folder));
    QCOMPARE(readAll(arriving.path() + "/SEQ_data.txt"), QByteArray("half"));

    // Opened again here while its job runs, it is this program's own.
    p.Load(folder, true);
    QCOMPARE(p.path, folder);
    QVERIFY(p.heldElsewhere.isEmpty());
    p.Load(next, true);
    QVERIFY(!ProjectFree(folder));

    // Once the job has ended, or failed, the project is free for another
    // program.
    if (fails)
        job.Fail();
    else
        job.Release();
    QVERIFY(WaitForWorkerIdle(30000));
    if (fails)
        QCOMPARE(g_Worker->StatusText(), QString("Error : test-hold SEQ failed : " + HeldWorkerTask::FailureText()));
    QVERIFY(ProjectFree(folder));
    QCOMPARE(OpenedByAnotherProgram(folder), "opened " + folder);
}

// A job waiting in the queue holds its project too, until it is dropped.
void TestProject::droppedJobsLetTheirProjectGo()
{
    const QString folder = makeProject("zem6_sn9_2024_dropped");
    const QString running = makeProject("zem6_sn9_2024_running");
    ProgramWorker worker;
    Project p;
    const OpenProject open(p);
    HeldWorkerTask job(QStringLiteral("test-hold"));
    p.Load(running, true);
    g_Worker->QueueTask(running, QStringLiteral("1"), QStringLiteral("test-hold"));
    QVERIFY(job.WaitStarted(10000));
    p.Load(folder, true);
    g_Worker->QueueTask(folder, QStringLiteral("2"), QStringLiteral("test-hold"));
    p.Load(QString(), true);
    QVERIFY(!ProjectFree(folder));

    g_Worker->cancelRequested = true; // the stop action
    job.Release();
    QVERIFY(WaitForWorkerIdle(30000));
    QCOMPARE(g_Worker->StatusText(), QString("Cancellation done!!"));
    QVERIFY(!job.WaitStarted(0));
    QVERIFY(ProjectFree(folder));
    QVERIFY(ProjectFree(running));
}

// A program's log files and the project it has open are two holds, wherever
// in a project the program was started: each refusal says what is true.
void TestProject::logFolderAndProjectHeldApart_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("startedIn"); // in the project: where the program writes its log files

    QTest::newRow("P") << "zem6_sn6_2024_started" << "";
    QTest::newRow("P/config") << "zem6_sn6_2024_config" << "config";
    QTest::newRow("P/raw") << "zem6_sn6_2024_raw" << "raw";
    QTest::newRow("P/raw/<sequence>") << "zem6_sn6_2024_seq" << "raw/SEQ_1";
    QTest::newRow("P/meta") << "zem6_sn6_2024_meta" << "meta";
}

void TestProject::logFolderAndProjectHeldApart()
{
    QFETCH(QString, project);
    QFETCH(QString, startedIn);
    const QString folder = makeProject(project);
    const QString start = startedIn.isEmpty() ? folder : folder + "/" + startedIn;
    QVERIFY(QDir().mkpath(start));
    const QString q = makeProject(project + "_q");
    const QString logFiles = LogFolderLock::LockFile(start);
    Project p;
    const OpenProject open(p);
    QString why;

    // Started there while another program has P open: the start is no
    // refusal, its log files are there, and P is refused with the project's
    // text.
    int other = FolderHold::AsAnotherProgram(folder);
    QVERIFY(other >= 0);
    const auto end = qScopeGuard([&other] {
        if (other >= 0)
            ::close(other);
    });
    QVERIFY(LogFolderLock::Take(start, &why));
    QCOMPARE(why, QString());
    QVERIFY(!FolderHold::Free(logFiles));
    p.Load(folder, true);
    QVERIFY(p.path.isEmpty());
    QCOMPARE(p.heldElsewhere, HeldElsewhereText(folder));

    // That program has ended. With Q open here, another program opens P;
    // the log files are still this program's.
    ::close(other);
    other = -1;
    p.Load(q, true);
    QCOMPARE(p.path, q);
    QVERIFY(ProjectFree(folder));
    QCOMPARE(OpenedByAnotherProgram(folder), "opened " + folder);
    QVERIFY(!FolderHold::Free(logFiles));
    // Opened here, P is this program's project, beside its log files.
    p.Load(folder, true);
    QCOMPARE(p.path, folder);
    QVERIFY(p.heldElsewhere.isEmpty());
    QVERIFY(!ProjectFree(folder));
    p.Load(QString(), true);
    QVERIFY(ProjectFree(folder));
    QVERIFY(!FolderHold::Free(logFiles));
}

// The project is held on its folder, not on a part of it an operator may
// swap: its config/ folder replaced by a copy (a restored backup), made
// unreadable, or one folder with another project's through a link, the
// project stays held, another program's opening sweeps none of its work in
// progress, and the other project opens.
void TestProject::projectHeldWhateverBecomesOfItsConfig_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("replaced by a copy") << "copy";
    QTest::newRow("unreadable") << "unreadable";
    QTest::newRow("shared through a link") << "link";
}

void TestProject::projectHeldWhateverBecomesOfItsConfig()
{
    QFETCH(QString, change);
    const QString folder = makeProject("zem6_sn4_2024_" + change);
    const QString config = folder + "/config";
    writeFile(config + "/cruise_info.txt", "[General]\r\nacron=" + change.toLatin1() + "\r\n");
    const QString another = makeProject("zem6_sn4_2024_" + change + "_other", change != "link");
    if (change == "link")
        QVERIFY(QFile::link(config, another + "/config"));
    const auto restore = qScopeGuard([config] {
        FolderLock::FailLocksWith(0);
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    if (change == "unreadable") {
        QVERIFY(QFile::setPermissions(config, QFileDevice::Permissions()));
        // Root reads any folder: there the lock's seam fails on config/ as
        // an unreadable folder does.
        FolderLock::FailLocksWith(EACCES, config);
    }

    Project p;
    const OpenProject open(p);
    p.Load(folder, true);
    QCOMPARE(p.path, folder);
    QVERIFY(p.heldElsewhere.isEmpty());
    // A download of this program's arrives.
    QDir().mkpath(folder + "/raw");
    QTemporaryDir arriving(WriteAside::DownloadTemplate(folder + "/raw/SEQ"));
    arriving.setAutoRemove(false);
    writeFile(arriving.path() + "/SEQ_data.txt", "half");
    if (change == "copy") {
        const QString copy = folder + "/config.copy";
        QVERIFY(QDir().mkpath(copy));
        QVERIFY(QFile::copy(config + "/cruise_info.txt", copy + "/cruise_info.txt"));
        QVERIFY(QDir(config).removeRecursively());
        QVERIFY(QDir().rename(copy, config));
    }

    QVERIFY(!ProjectFree(folder));
    QCOMPARE(OpenedByAnotherProgram(folder), "refused " + HeldElsewhereText(folder));
    QCOMPARE(readAll(arriving.path() + "/SEQ_data.txt"), QByteArray("half"));
    QCOMPARE(OpenedByAnotherProgram(another), "opened " + another);
}

void TestProject::projectOnAFileSystemWithoutLocks_data()
{
    QTest::addColumn<bool>("atTheLock");
    QTest::newRow("seen before opening") << false;
    // The folder opened, its lock refused by the file system: that is no
    // other program's hold.
    QTest::newRow("seen at the lock") << true;
}

// A project on a file system without locks (some network shares) is still
// the operator's only copy to work on: it opens, with a Warning.
void TestProject::projectOnAFileSystemWithoutLocks()
{
    QFETCH(bool, atTheLock);
    const QString folder = makeProject("zem6_sn8_2024_nolocks");
    FolderLock::FailLocksWith(ENOLCK, folder, atTheLock ? FolderLock::FailAt::Locking : FolderLock::FailAt::Opening);
    const auto restore = qScopeGuard([] { FolderLock::FailLocksWith(0); });
    TracesFromHere traced;
    QList<PelTraceMgrMsgPtr>& traces = traced.list;
    Project p;
    const OpenProject open(p);
    p.Load(folder, true);
    QCOMPARE(p.path, folder);
    QVERIFY(p.heldElsewhere.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 1, 5000);
    QCOMPARE(traces[0]->text, "Project " + QDir::toNativeSeparators(folder)
                                  + " cannot be locked against a second running DIZovo: "
                                  + QString::fromLocal8Bit(std::strerror(ENOLCK))
                                  + ". It is opened all the same: open it in one program at a time.");
    QCOMPARE(traces[0]->level, int(PelTraceMgrLevel::Warning));
    QCOMPARE(traces[0]->module, QString("Project"));
}

// A program started from this one (a file manager showing the project) may
// run on after it: the project is free for the next program all the same.
void TestProject::projectFreedThoughAProgramStartedFromItRuns()
{
    const QString folder = makeProject("zem6_sn7_2024_started");
    Project p;
    const OpenProject open(p);
    p.Load(folder, true);
    QCOMPARE(p.path, folder);
    FolderHold::StartedProgram started;
    QVERIFY2(started.Started(), qPrintable(started.process.errorString()));

    // This program ends, which closes its descriptor of the project.
    QCOMPARE(FolderHold::CloseOwnDescriptors(folder), 1);
    QVERIFY(ProjectFree(folder));
    QVERIFY(started.Running());
}

void TestProject::headerTableShapes()
{
    Project p;
    const QString dir = makeProject("zem6_sn1_2021_t");
    const QString table = dir + "/meta/zem6_header_sn1_2021_t.txt";

    p.Load(dir, true); // no table yet: the 27 columns, nothing written
    QCOMPARE(p.meta.header, Project::MetaColumns());
    QCOMPARE(p.meta.rows.size(), 0);
    QVERIFY(!QFile::exists(table));

    // An older table, made on Windows: gets the six later columns, reads "°" and "µ".
    const QStringList old = Project::MetaColumns().mid(0, 21);
    QByteArray bytes = old.join(";").toLatin1() + "\r\n";
    QStringList row;
    for (int i = 0; i < old.size(); ++i)
        row << QString();
    row[3] = "S1";
    row[17] = QString::fromUtf8("45°N 200µm");
    bytes += QTextCodec::codecForName("Windows-1252")->fromUnicode(row.join(";")) + "\r\n";
    writeFile(table, bytes);
    p.Load(dir, true);
    QCOMPARE(p.meta.header, Project::MetaColumns());
    QCOMPARE(p.meta.GetValue(0, "comment"), QString::fromUtf8("45°N 200µm"));
    QCOMPARE(p.meta.GetValue(0, "argoid"), QString(""));
    QCOMPARE(readAll(table), bytes); // loading never writes the table

    // A table with every column keeps its own order.
    QStringList shuffled = Project::MetaColumns();
    shuffled.move(0, 26);
    writeFile(table, shuffled.join(";").toUtf8() + "\r\n");
    p.Load(dir, true);
    QCOMPARE(p.meta.header, shuffled);
}

void TestProject::pathsNeedAProjectAndPlainIds()
{
    Project p;
    QVERIFY(p.GetMetaHeaderPath().isEmpty());
    QVERIFY(p.GetParticuleZipPath("S1").isEmpty());
    QVERIFY_EXCEPTION_THROWN(p.GetResultsDir(), std::runtime_error);
    QVERIFY(!QDir("results").exists());

    const QString dir = makeProject("zem6_sn1_2021_p");
    p.Load(dir, true);
    QCOMPARE(p.GetParticuleZipPath("S1"), dir + "/vindata/S1/S1_Particule.zip");
    QCOMPARE(p.GetImagesZipPath("S1"), dir + "/vindata/S1/S1_Images.zip");
    QVERIFY(!p.ParticuleZipExists("S1"));
    writeFile(dir + "/vindata/S1/S1_Images.zip", "z");
    QVERIFY(p.ImagesZipExists("S1"));
    for (const QString& hostile : { QString(".."), QString("../../etc"), QString("a/b"), QString() })
        QVERIFY2(p.GetImagesZipPath(hostile).isEmpty(), qPrintable(hostile));

    const QDir results = p.GetResultsDir();
    QCOMPARE(results.absolutePath(), dir + "/results");
    QVERIFY(results.exists());
    QCOMPARE(p.GetResultsDir().absolutePath(), dir + "/results");
}

void TestProject::cruiseInfo()
{
    Project p;
    QString error;
    QVERIFY(!p.GetCruiseInfo());
    QVERIFY(!p.SaveCruiseInfo({ { "acron", "X" } }, &error));
    QVERIFY(error.contains("No project open"));
    QVERIFY(!QFile::exists("config/cruise_info.txt"));

    const QString dir = makeProject("zem6_sn1_2021_leg_2");
    p.Load(dir, true);
    QCOMPARE(p.GetCruiseAcronym(), QString("leg_2")); // no file yet
    QVERIFY(p.SaveCruiseInfo({ { "acron", "" }, { "op_name", QString::fromUtf8("Zoé") } }, &error));
    QCOMPARE(p.GetCruiseAcronym(), QString("leg_2")); // empty acronym
    QVERIFY(p.SaveCruiseInfo({ { "acron", "LEG2" } }, &error));
    QCOMPARE(p.GetCruiseAcronym(), QString("LEG2"));
    QCOMPARE(p.GetCruiseInfo()->value("op_name").toString(), QString::fromUtf8("Zoé"));
    QVERIFY(readAll(dir + "/config/cruise_info.txt").startsWith("[General]"));
}

void TestProject::failedSaveKeepsOldFiles()
{
    Project p;
    const QString dir = makeProject("zem6_sn1_2021_f");
    QVERIFY(QDir(dir).mkdir("meta"));
    p.Load(dir, true);
    p.meta.SetColumns(Project::MetaColumns());
    const uint32_t r = p.meta.AddRow();
    p.meta.SetValue(r, "profileid", "S1");
    QVERIFY(p.meta.SaveFile(p.GetMetaHeaderPath()));
    const QByteArray before = readAll(p.GetMetaHeaderPath());
    QVERIFY(p.SaveCruiseInfo({ { "description", "short" } }));
    const QByteArray infoBefore = readAll(dir + "/config/cruise_info.txt");

    for (int i = 0; i < 2000; ++i)
        p.meta.SetValue(p.meta.AddRow(), "profileid", QString("sample_%1").arg(i));
    {
        FileSizeLimit limit(4096);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^RAMCsv::SaveFile can't write file .* "
                                                            + QRegularExpression::escape(FileSizeLimit::Reason()) + "$"));
        QVERIFY(!p.meta.SaveFile(p.GetMetaHeaderPath()));
        QString error;
        QVERIFY(!p.SaveCruiseInfo({ { "description", QString(10000, 'x') } }, &error));
        QVERIFY(error.startsWith("Unable to write"));
    }
    QCOMPARE(readAll(p.GetMetaHeaderPath()), before);
    QCOMPARE(readAll(dir + "/config/cruise_info.txt"), infoBefore);
    QCOMPARE(QDir(dir + "/meta").entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(QDir(dir + "/config").entryList(QDir::Files | QDir::Hidden), QStringList { "cruise_info.txt" });
}

void TestProject::dateChecks_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("error");
    QTest::newRow("year") << "2021" << "";
    QTest::newRow("year month") << "202112" << "";
    QTest::newRow("28 february") << "20230228" << "";
    QTest::newRow("29 february leap") << "20240229" << "";
    QTest::newRow("month 13") << "202113" << "Invalid month format in date field, must be between 1 and 12";
    QTest::newRow("month 00") << "202100" << "Invalid month format in date field, must be between 1 and 12";
    QTest::newRow("30 february") << "20230230" << "Invalid date in date field, must be a valid date";
    QTest::newRow("nineties") << "1995" << "Invalid date format";
    QTest::newRow("seven digits") << "2021123" << "Invalid date format";
    QTest::newRow("empty") << "" << "Invalid date format";
}

void TestProject::dateChecks()
{
    QFETCH(QString, date);
    QFETCH(QString, error);
    QCOMPARE(ProjectCreation::DateError(date), error);
}

void TestProject::creationChecks()
{
    const QString parent = QDir::currentPath() + "/cruises";
    using Check = ProjectCreation::FolderCheck;
    QCOMPARE(ProjectCreation::CheckFolder(parent, "", "2021", "x").kind, Check::FieldsRequired);
    QCOMPARE(ProjectCreation::CheckFolder(parent, "12", "1999", "x").kind, Check::FieldsRequired);
    QCOMPARE(ProjectCreation::CheckFolder(parent, "12", "2021", "").kind, Check::FieldsRequired);
    QCOMPARE(ProjectCreation::CheckFolder("", "12", "2021", "x").text, QString("Parent folder must be defined"));
    QCOMPARE(ProjectCreation::CheckFolder(parent, "12", "2021", "x").text,
             QString("Parent folder must exists prior creation"));
    QVERIFY(QDir().mkpath(parent + "/zem6_sn12_2021_x"));
    QCOMPARE(ProjectCreation::CheckFolder(parent, "12", "2021", "X").text,
             QString("Folder must NOT exists prior creation"));
    QCOMPARE(ProjectCreation::CheckFolder(parent, "12", "2021", "y").kind, Check::Ok);
    // A link that leads nowhere (a drive not mounted) holds the name too:
    // the project is never made through it, where it leads.
    const QString unmounted = QDir::currentPath() + "/unmounted";
    QVERIFY(QDir().mkpath(unmounted));
    QVERIFY(QFile::link(unmounted + "/cruise", parent + "/zem6_sn12_2021_z"));
    QCOMPARE(ProjectCreation::CheckFolder(parent, "12", "2021", "z").text,
             QString("Folder must NOT exists prior creation"));
    QString error;
    QVERIFY(!ProjectCreation::CreateTree(parent, "zem6_sn12_2021_z", &error));
    QCOMPARE(QFileInfo(parent + "/zem6_sn12_2021_z").symLinkTarget(), unmounted + "/cruise");
    QCOMPARE(QDir(unmounted).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    // Names that would not read back are refused before anything is made.
    const Check missing = ProjectCreation::CheckFolder(parent, "Missing parameter Camera_ref", "2021", "y");
    QCOMPARE(missing.kind, Check::Refused);
    QVERIFY(missing.text.contains("serial number"));
    QCOMPARE(ProjectCreation::CheckFolder(parent, "00_8", "2021", "y").kind, Check::Refused);
    QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

void TestProject::creationMakesAProjectThatOpens()
{
    QDir().mkpath("modele");
    writeFile("modele/compute_vignette.txt", "threshold = 3\n");
    const QString parent = QDir::currentPath();
    const QString folder = ProjectFolderInfo::BuildName("000008LP", "2021", "My Cruise");
    QString error;
    QVERIFY2(ProjectCreation::CreateTree(parent, folder, &error), qPrintable(error));
    const QStringList subs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(subs.size(), 9);
    QCOMPARE(readAll(folder + "/config/compute_vignette.txt"), QByteArray("threshold = 3\n"));
    QVERIFY(!ProjectCreation::CreateTree(parent, "../escape", &error));

    Project p;
    p.Load(folder, true);
    QCOMPARE(p.path, parent + "/zem6_sn000008lp_2021_my_cruise");
    QCOMPARE(p.GetSN(), QString("000008lp"));
    QCOMPARE(p.GetCruiseAcronym(), QString("my_cruise"));

    // A template that cannot be copied (a full disk) leaves no cut copy and
    // says why; the project is made all the same.
    QStringList warnings;
    QObject context;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &context,
            [&warnings](PelTraceMgrMsgPtr m) {
                if (m->level == PelTraceMgrLevel::Warning)
                    warnings << m->text;
            }, Qt::DirectConnection);
    const QString second = ProjectFolderInfo::BuildName("000008LP", "2021", "Leg Two");
    {
        FileSizeLimit limit(4);
        QVERIFY(limit.active);
        QVERIFY2(ProjectCreation::CreateTree(parent, second, &error), qPrintable(error));
    }
    PelTraceMgrShutdown::Flush();
    QCOMPARE(QDir(second + "/config").entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(warnings.filter("Vignette settings template not copied").size(), 1);
    QVERIFY2(warnings.filter("Vignette settings template not copied")[0].endsWith(FileSizeLimit::Reason()),
             qPrintable(warnings.join('\n')));
}

ZEM_TEST_MAIN(TestProject)
#include "test_project.moc"
