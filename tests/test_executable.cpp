// The built program itself, started as run.sh starts it, headless, with a
// settings store of its own that names the simulator's link: it identifies
// the simulated instrument, closes when asked and exits cleanly. What the
// other suites drive in-process (the entry point, the application object,
// its style sheet, the resources, the first show) runs here as the operator
// gets it.
#include "SimulatorProcess.h"
#include "TestFiles.h"
#include "TestSandbox.h"
#include "TestUdp.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

class TestExecutable : public QObject {
    Q_OBJECT
private slots:
    void identifiesTheInstrumentAndClosesWhenAsked();
};

void TestExecutable::identifiesTheInstrumentAndClosesWhenAsked()
{
    SimulatorProcess simulator;
    QVERIFY(simulator.dir.isValid());
    const QString link = simulator.dir.filePath("zem6");
    QVERIFY2(simulator.Start({ "--thin-card", "--link", link }), simulator.Errors().constData());

    // The program's settings store is Qt's native one for its organisation
    // and application names, under XDG_CONFIG_HOME.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString work = home.filePath("work");
    QVERIFY(QDir().mkpath(work));
    {
        QSettings settings(home.filePath("config/DIZOvo/DIZOvo.conf"), QSettings::IniFormat);
        settings.setValue("serialport", link);
        settings.setValue("localip", "127.0.0.1");
        settings.setValue("udpport", TestUdp::FreePort());
        // A known operator: no login dialog.
        settings.setValue("user_name", "Ann Lee");
        settings.setValue("user_email", "ann@sea.org");
        settings.setValue("hidelogin", "Y");
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    // Killed with the test if it still runs when the test ends.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("HOME", home.path());
    program.setProcessEnvironment(environment);
    // Its log files land in its working directory.
    program.setWorkingDirectory(work);
    program.setStandardOutputFile(home.filePath("out.txt"));
    program.setStandardErrorFile(home.filePath("err.txt"));
    const QString log = work + "/DIZovo.log";
    const auto report = [&] {
        return QStringLiteral("\n--- DIZovo.log\n%1\n--- standard error\n%2")
            .arg(QString::fromLatin1(TestFiles::Read(log)), QString::fromLocal8Bit(TestFiles::Read(home.filePath("err.txt"))))
            .toLocal8Bit();
    };
    program.start(QStringLiteral(ZEM_DIZOVO), QStringList());
    QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));

    // The identification at start-up names the instrument in the log.
    const QByteArray identified = "Connected sensor change /=>ZEM6LP0042/";
    const bool ended = QTest::qWaitFor(
        [&] { return program.state() == QProcess::NotRunning || TestFiles::Read(log).contains(identified); }, 120000);
    QVERIFY2(ended && program.state() == QProcess::Running && TestFiles::Read(log).contains(identified),
             report().constData());

    // The system's polite request: the program closes and ends of itself.
    program.terminate();
    QVERIFY2(program.waitForFinished(60000), report().constData());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, report().constData());
    QVERIFY2(program.exitCode() == 0, report().constData());
    QVERIFY(simulator.Stop());
}

ZEM_TEST_MAIN(TestExecutable)
#include "test_executable.moc"
