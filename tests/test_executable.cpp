// The built program itself, started as run.sh starts it, headless, with a
// settings store of its own that names the simulator's link: it identifies
// the simulated instrument, closes when asked and exits cleanly. What the
// other suites drive in-process (the entry point, the application object,
// its style sheet, the resources, the first show) runs here as the operator
// gets it. Where an operator's clicks are needed, an input plugin of the
// tests (support/operator_plugin.cpp) gives them to the program.
#include "SimUdpCard.h"

#include "core/FolderLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/comm.h"
#include "instrument/params.h"
#include "project/Project.h"

#include "ProjectSnapshot.h"
#include "SimulatorProcess.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"
#include "TestUdp.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <quazip/quazip.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
const QByteArray kIdentified = "Connected sensor change /=>ZEM6LP0042/";
const QByteArray kClosedOnSigterm = "\tMainWindow\tDIZovo closed on SIGTERM\r\n";
const QString kCardFolder = QStringLiteral("ZEM6_SIM001/2024/");

// The built program with a settings store of its own (Qt's native one for its
// organisation and application names, under XDG_CONFIG_HOME) and its working
// directory, where its log files land. Killed with this object if it still runs.
struct Program {
    QTemporaryDir home;
    QProcess process;
    // Another program's working directory, to start this one there.
    QString sharedWork;
    // Started from its working directory once removed, as from a shell
    // still in a folder deleted since.
    bool removeWorkAtStart = false;

    QString Work() const { return sharedWork.isEmpty() ? home.filePath("work") : sharedWork; }
    QString LogPath() const { return Work() + "/DIZovo.log"; }
    QByteArray Log() const { return TestFiles::Read(LogPath()); }
    QByteArray Errors() const { return TestFiles::Read(home.filePath("err.txt")); }
    QByteArray Report() const
    {
        return QStringLiteral("\n--- DIZovo.log\n%1\n--- standard error\n%2")
            .arg(QString::fromLatin1(Log()), QString::fromLocal8Bit(Errors()))
            .toLocal8Bit();
    }

    // settings: what the operator's store holds; operatorSteps: what the
    // operator does once the program is up (none when empty).
    bool Start(const QMap<QString, QVariant>& settings, const QString& operatorSteps)
    {
        if (!home.isValid() || !QDir().mkpath(Work()))
            return false;
        QSettings store(home.filePath("config/DIZOvo/DIZOvo.conf"), QSettings::IniFormat);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            store.setValue(it.key(), it.value());
        store.sync();
        if (store.status() != QSettings::NoError)
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("HOME", home.path());
        if (!operatorSteps.isEmpty()) {
            environment.insert("QT_PLUGIN_PATH", ZEM_OPERATOR_PLUGINS);
            environment.insert("QT_QPA_GENERIC_PLUGINS", "zemoperator:" + operatorSteps);
        }
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(Work());
        process.setStandardOutputFile(home.filePath("out.txt"));
        process.setStandardErrorFile(home.filePath("err.txt"));
        if (removeWorkAtStart)
            process.start(QStringLiteral("/bin/sh"),
                          { "-c", "rmdir \"$1\" && exec \"$0\"", QStringLiteral(ZEM_DIZOVO), Work() });
        else
            process.start(QStringLiteral(ZEM_DIZOVO), QStringList());
        return process.waitForStarted(30000);
    }

    // Waits, while the program runs, until ready() holds.
    bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = 120000)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning || ready(); }, timeoutMs)
            && process.state() == QProcess::Running && ready();
    }

    // Ended of itself with code 0; says what it wrote when not.
    bool EndedCleanly()
    {
        // waitForFinished is false for a process already seen to end.
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(60000);
        const bool clean = ended && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (!clean)
            qWarning("%s", Report().constData());
        return clean;
    }
};

// The operator's settings for the simulator at link.
QMap<QString, QVariant> SettingsFor(const QString& link)
{
    return { { "serialport", link }, { "localip", "127.0.0.1" }, { "udpport", TestUdp::FreePort() } };
}

// A known operator: no login dialog.
void AddKnownOperator(QMap<QString, QVariant>& settings)
{
    settings.insert("user_name", "Ann Lee");
    settings.insert("user_email", "ann@sea.org");
    settings.insert("hidelogin", "Y");
}

// A project of the instrument at link holding the configuration the
// instrument has (read through the program's serial code, written as the
// program writes it), so that opening it asks nothing; empty on failure.
QString MakeProjectOf(const QString& link, const QString& parent)
{
    if (!init_comm(link.toStdString(), 38400))
        return QString();
    InterfaceCamera::ConnectSensor();
    const auto closeLine = qScopeGuard([] {
        close_comm();
        InterfaceCamera::ClearSensorInfo();
    });
    if (InterfaceCamera::SensorSN.empty() || ParamMgt::SensorHwConf.empty())
        return QString();
    const QString sn = QString::fromStdString(InterfaceCamera::SensorSN);
    const QString path = TestProject::Make(parent, "zem6_sn" + sn.toLower() + "_2024_leg1");
    bool written = write_params_to_file((path + "/config/HW_CONF_" + sn + ".txt").toStdString(), &ParamMgt::SensorHwConf);
    int n = 0;
    for (auto& slot : ParamMgt::SensorAcqConf) {
        if (!slot.empty())
            written = written && write_params_to_file(QStringLiteral("%1/config/acq_%2.txt").arg(path).arg(n++).toStdString(), &slot);
    }
    return written ? path : QString();
}

// The sequences the simulator's thin card holds, with the card's paths of their files.
QMap<QString, QStringList> CardSequences()
{
    const SimUdpCard card;
    QMap<QString, QStringList> sequences;
    for (const std::string& p : card.Paths()) {
        const QString path = QString::fromStdString(p);
        if (path.startsWith(kCardFolder))
            sequences[path.mid(kCardFolder.size()).section('/', 0, 0)] << path;
    }
    return sequences;
}

int ZipEntryCount(const QString& path)
{
    QuaZip zip(path);
    return zip.open(QuaZip::mdUnzip) ? zip.getEntriesCount() : -1;
}

// SIGTERM through a process descriptor (by system call: glibc's header
// misses C linkage), so that no signal reaches another process that took
// the number of one that ended; 0 on success.
int OpenProcess(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}
int Terminate(int pidfd)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0));
}

// The simulator on its thin card, behind a link in its folder; the link, or
// "" when it did not start.
QString StartThinCard(SimulatorProcess& simulator)
{
    const QString link = simulator.dir.filePath("zem6");
    return simulator.dir.isValid() && simulator.Start({ "--thin-card", "--link", link }) ? link : QString();
}
}

class TestExecutable : public QObject {
    Q_OBJECT
private slots:
    void identifiesTheInstrumentAndClosesWhenAsked_data();
    void identifiesTheInstrumentAndClosesWhenAsked();
    void sigtermEndsWhateverIsOpen_data();
    void sigtermEndsWhateverIsOpen();
    void sigtermLetsARunningDownloadEndAndDropsTheQueue();
    void secondProgramInOneFolderIsRefused();
    void startsWhereItsLogFilesCannotBeLocked_data();
    void startsWhereItsLogFilesCannotBeLocked();
    void startsFromAFolderRemovedSince();
};

void TestExecutable::identifiesTheInstrumentAndClosesWhenAsked_data()
{
    QTest::addColumn<bool>("repeated");
    QTest::newRow("one SIGTERM") << false;
    // A script's "kill; kill", or a session manager and a service manager
    // both asking: one in its last steps, after its windows, must not end
    // the program before its threads and logs are stopped.
    QTest::newRow("SIGTERM after SIGTERM until it has ended") << true;
}

void TestExecutable::identifiesTheInstrumentAndClosesWhenAsked()
{
    QFETCH(bool, repeated);
    SimulatorProcess simulator;
    const QString link = StartThinCard(simulator);
    QVERIFY2(!link.isEmpty(), simulator.Errors().constData());

    QMap<QString, QVariant> settings = SettingsFor(link);
    AddKnownOperator(settings);
    Program program;
    QVERIFY2(program.Start(settings, QString()), qPrintable(program.process.errorString()));

    // The identification at start-up names the instrument in the log.
    QVERIFY2(program.WaitUntil([&] { return program.Log().contains(kIdentified); }), program.Report().constData());

    // The system's polite request: the program closes and ends of itself.
    if (!repeated) {
        program.process.terminate();
    } else {
        // A millisecond apart, until the program has ended.
        const int pidfd = OpenProcess(program.process.processId());
        QVERIFY(pidfd >= 0);
        const auto closePidfd = qScopeGuard([pidfd] { ::close(pidfd); });
        int sent = 0;
        QEventLoop ended;
        connect(&program.process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &ended,
                &QEventLoop::quit);
        QTimer again;
        again.setTimerType(Qt::PreciseTimer);
        connect(&again, &QTimer::timeout, &ended, [&] {
            if (Terminate(pidfd) == 0)
                ++sent;
            else
                again.stop();
        });
        QTimer::singleShot(60000, &ended, &QEventLoop::quit);
        QCOMPARE(Terminate(pidfd), 0);
        again.start(1);
        ended.exec();
        again.stop();
        QVERIFY2(sent >= 1, qPrintable(QString::number(sent)));
    }
    QVERIFY(program.EndedCleanly());
    QVERIFY2(program.Log().endsWith(kClosedOnSigterm), program.Report().constData());
    QVERIFY(simulator.Stop());
}

void TestExecutable::sigtermEndsWhateverIsOpen_data()
{
    QTest::addColumn<bool>("knownOperator");
    QTest::addColumn<bool>("project");
    QTest::addColumn<QString>("operatorSteps");
    QTest::addColumn<QString>("openWhenAsked"); // the last step, or the identification

    // Every start asks for the operator's name unless told not to.
    QTest::newRow("login dialog") << false << false << QString() << QString();
    // A form with its own modal loop.
    QTest::newRow("SUPERVISED form") << true << true << "edSN;actionSUPERVISED_Mode;FParamSupervised"
                                     << "FParamSupervised";
}

void TestExecutable::sigtermEndsWhateverIsOpen()
{
    QFETCH(bool, knownOperator);
    QFETCH(bool, project);
    QFETCH(QString, operatorSteps);
    QFETCH(QString, openWhenAsked);

    SimulatorProcess simulator;
    const QString link = StartThinCard(simulator);
    QVERIFY2(!link.isEmpty(), simulator.Errors().constData());
    QMap<QString, QVariant> settings = SettingsFor(link);
    if (knownOperator)
        AddKnownOperator(settings);
    QTemporaryDir projects;
    if (project) {
        const QString path = MakeProjectOf(link, projects.path());
        QVERIFY(!path.isEmpty());
        settings.insert("recentFiles", QStringList({ path }));
    }

    Program program;
    QVERIFY2(program.Start(settings, operatorSteps), qPrintable(program.process.errorString()));
    const bool open = openWhenAsked.isEmpty()
        ? program.WaitUntil([&] { return program.Log().contains(kIdentified); })
        : program.WaitUntil([&] { return program.Errors().contains("operator: " + openWhenAsked.toLatin1() + "\n"); });
    QVERIFY2(open, program.Report().constData());

    program.process.terminate();
    QVERIFY(program.EndedCleanly());
    QVERIFY2(program.Log().endsWith(kClosedOnSigterm), program.Report().constData());
    QVERIFY(simulator.Stop());
}

void TestExecutable::sigtermLetsARunningDownloadEndAndDropsTheQueue()
{
    SimulatorProcess simulator;
    const QString link = StartThinCard(simulator);
    QVERIFY2(!link.isEmpty(), simulator.Errors().constData());
    QMap<QString, QVariant> settings = SettingsFor(link);
    AddKnownOperator(settings);
    QTemporaryDir projects;
    const QString project = MakeProjectOf(link, projects.path());
    QVERIFY(!project.isEmpty());
    settings.insert("recentFiles", QStringList({ project }));

    // The operator lists the card and asks for every sequence not yet in the project.
    Program program;
    QVERIFY2(program.Start(settings, "edSN;actionDownload_Data;btGetFileList;tbl;btTransfertMissing"),
             qPrintable(program.process.errorString()));
    const QByteArray dumping = "<- $PU:filedump," + kCardFolder.toLatin1();
    const auto simulatorOutput = [&] { return TestFiles::Read(simulator.dir.filePath("out.txt")); };
    QVERIFY2(program.WaitUntil([&] { return simulatorOutput().contains(dumping); }), program.Report().constData());

    // The instrument holds the download while the program takes the signal:
    // the task is still running when SIGTERM reaches it.
    const qint64 instrument = simulator.process.processId();
    QCOMPARE(::kill(pid_t(instrument), SIGSTOP), 0);
    const auto resume = qScopeGuard([instrument] { ::kill(pid_t(instrument), SIGCONT); });
    program.process.terminate();
    QVERIFY2(program.WaitUntil([&] { return program.Log().contains("\tSIGTERM: the running task is stopped"); }, 30000),
             program.Report().constData());
    ::kill(pid_t(instrument), SIGCONT);

    QVERIFY(program.EndedCleanly());
    QVERIFY2(program.Log().endsWith(kClosedOnSigterm), program.Report().constData());
    QVERIFY(!program.Log().contains("Impossible to exit"));
    QVERIFY(simulator.Stop());

    // In the order they were queued: those done before the signal, the one
    // running then, which ends whole, and the rest, dropped.
    const QByteArray log = program.Log();
    const int signalled = log.indexOf("\tSIGTERM received");
    static const QRegularExpression request(QStringLiteral("\tRequest retrieve sequence=(\\S+)\r\n"));
    QStringList before, running, dropped;
    for (auto m = request.globalMatch(QString::fromLatin1(log)); m.hasNext();) {
        const QString sequence = m.next().captured(1);
        const int done = log.indexOf("\tSequence " + sequence.toLatin1() + " transfert done\r\n");
        (done >= 0 && done < signalled ? before : running.isEmpty() ? running : dropped) << sequence;
    }
    QVERIFY2(running.size() == 1 && !dropped.isEmpty(), log.constData());
    QVERIFY2(log.indexOf("\tSequence " + running[0].toLatin1() + " transfert done\r\n") > signalled, log.constData());
    const QMap<QString, QStringList> card = CardSequences();
    for (const QString& sequence : card.keys()) {
        const QString folder = project + "/raw/" + sequence + "/";
        QCOMPARE(QFileInfo::exists(folder), !dropped.contains(sequence));
        if (dropped.contains(sequence))
            continue;
        const QString data = sequence + "_data.txt";
        QCOMPARE(TestFiles::Read(folder + data),
                 QByteArray::fromStdString(SimUdpCard().Contents((kCardFolder + sequence + "/" + data).toStdString())));
        QCOMPARE(ZipEntryCount(folder + "images.zip"), card[sequence].filter("/images/").size());
    }

    // Nothing left for the next opening to finish or undo.
    const ProjectSnapshot::Snapshot ended = ProjectSnapshot::Take(project);
    for (const QString& name : ended.keys())
        QVERIFY2(!name.startsWith('.') && !name.contains("/."), qPrintable(name));
    Project opened;
    g_Project = &opened;
    const auto noProject = qScopeGuard([] { g_Project = nullptr; });
    opened.Load(project, false);
    QCOMPARE(opened.path, project);
    QCOMPARE(ProjectSnapshot::Take(project), ended);
}

// Two programs started from one folder would write the same log files: the
// second says so, in a box and on the standard error, and ends before it
// writes anything.
void TestExecutable::secondProgramInOneFolderIsRefused()
{
    QMap<QString, QVariant> settings { { "udpport", TestUdp::FreePort() } };
    AddKnownOperator(settings);
    Program first;
    QVERIFY2(first.Start(settings, QString()), qPrintable(first.process.errorString()));
    const QString serialLog = first.Work() + "/DIZovo.serial.log";
    QVERIFY2(first.WaitUntil([&] { return TestFiles::Read(serialLog).contains("\tOpen -1@38400 FAILED\r\n"); }),
             first.Report().constData());
    const QByteArray log = first.Log();
    const QByteArray serial = TestFiles::Read(serialLog);
    const QStringList names = QDir(first.Work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    Program second;
    second.sharedWork = first.Work();
    QVERIFY2(second.Start(settings, "qt_msgbox_buttonbox"), qPrintable(second.process.errorString()));
    QVERIFY2(second.process.waitForFinished(60000), second.Errors().constData());
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(second.process.exitCode() != 0);
    const QByteArray told = "Another DIZovo started from " + QFile::encodeName(first.Work()) + " is running";
    QVERIFY2(second.Errors().contains(told), second.Errors().constData());
    QVERIFY2(second.Errors().contains("operator: qt_msgbox_buttonbox\n"), second.Errors().constData()); // the box

    // The first program's logs go on as they were; nothing else appeared.
    QVERIFY2(first.Log().startsWith(log) && first.Log().count("\tStarted Trace Manager\r\n") == 1,
             first.Report().constData());
    QVERIFY(TestFiles::Read(serialLog).startsWith(serial));
    QCOMPARE(QDir(first.Work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
    first.process.terminate();
    QVERIFY(first.EndedCleanly());
    QVERIFY2(first.Log().endsWith(kClosedOnSigterm), first.Report().constData());
}

void TestExecutable::startsWhereItsLogFilesCannotBeLocked_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the lock file's name
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("a link that leads nowhere") << "link" << QByteArray(std::strerror(ELOOP));
    // Opened, it would hold the start until some writer came.
    QTest::newRow("a FIFO") << "fifo" << QByteArray("DIZovo.log.lock is taken by something that is not a file");
}

// Where the lock file of its log files cannot be made, the program starts all
// the same and says so on the standard error. A link or a FIFO at the lock
// file's name fails that way for every user (a read-only folder does not stop
// root); neither is followed nor opened.
void TestExecutable::startsWhereItsLogFilesCannotBeLocked()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    QMap<QString, QVariant> settings { { "udpport", TestUdp::FreePort() } };
    AddKnownOperator(settings);
    Program program;
    const QString elsewhere = program.home.filePath("elsewhere.lock");
    const QString lockFile = LogFolderLock::LockFile(program.Work());
    QVERIFY(QDir().mkpath(program.Work()));
    if (kind == "link")
        QVERIFY(QFile::link(elsewhere, lockFile));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
    QVERIFY2(program.Start(settings, QString()), qPrintable(program.process.errorString()));
    const QString serialLog = program.Work() + "/DIZovo.serial.log";
    QVERIFY2(program.WaitUntil([&] { return TestFiles::Read(serialLog).contains("\tOpen -1@38400 FAILED\r\n"); }),
             program.Report().constData());
    const QByteArray told = "The log folder " + QFile::encodeName(program.Work()) + " cannot be locked: " + reason;
    QVERIFY2(program.Errors().split('\n').contains(told), program.Errors().constData());
    QVERIFY(!QFileInfo::exists(elsewhere));
    program.process.terminate();
    QVERIFY(program.EndedCleanly());
    QVERIFY2(program.Log().endsWith(kClosedOnSigterm), program.Report().constData());
}

// A program started from a folder removed since has no folder for its log
// files: it runs all the same and says so, and locks nothing elsewhere. The
// path of such a folder reads as empty, which must not become the root's
// /DIZovo.log.lock; a second program started the same way runs too.
void TestExecutable::startsFromAFolderRemovedSince()
{
    const QString atRoot = QStringLiteral("/DIZovo.log.lock");
    const bool atRootBefore = QFileInfo(atRoot).isSymLink() || QFileInfo::exists(atRoot);
    // Should a faulty build make one there, it goes with the test.
    const auto sweepRoot = qScopeGuard([&] {
        if (!atRootBefore && QFileInfo(atRoot).isFile() && !QFileInfo(atRoot).isSymLink())
            QFile::remove(atRoot);
    });
    QMap<QString, QVariant> settings { { "udpport", TestUdp::FreePort() } };
    AddKnownOperator(settings);
    Program first, second;
    first.removeWorkAtStart = second.removeWorkAtStart = true;
    const QByteArray told = "The folder DIZovo was started from no longer exists: its log files cannot be written "
                            "or locked";
    for (Program* program : { &first, &second }) {
        // The operator sees its main window.
        QVERIFY2(program->Start(settings, "MainWindow"), qPrintable(program->process.errorString()));
        const auto refused = [&] { return program->Errors().contains("Another DIZovo started from"); };
        QVERIFY2(program->WaitUntil([&] { return program->Errors().contains("operator: MainWindow\n") || refused(); }),
                 program->Report().constData());
        QVERIFY2(!refused(), program->Report().constData());
        QVERIFY(!QFileInfo::exists(program->Work()));
    }
    QVERIFY2(first.process.state() == QProcess::Running, first.Report().constData());
    if (!atRootBefore)
        QVERIFY(!QFileInfo(atRoot).isSymLink() && !QFileInfo::exists(atRoot));
    for (Program* program : { &first, &second })
        QVERIFY2(program->Errors().split('\n').contains(told), program->Report().constData());
    for (Program* program : { &first, &second }) {
        program->process.terminate();
        QVERIFY(program->EndedCleanly());
    }
}

ZEM_TEST_MAIN(TestExecutable)
#include "test_executable.moc"
