// Windows kept on the screen under a window manager: a virtual X display of
// the operators' smallest laptop screen (1366x768) with a window manager from
// Debian (openbox), started by the test itself; a helper program shows a
// window through ScreenFit there, under the X platform, and reports where
// the window manager framed it. Its whole frame, title bar included, must lie
// within the screen's available area.
#include "QtTestStd.h"
#include "TestSandbox.h"

#include <QProcess>
#include <QRect>
#include <QStandardPaths>

namespace {

// Ends a process it started: asked first, then killed.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

}

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void framedWithinScreen_data();
    void framedWithinScreen();

private:
    QProcess server;
    QProcess windowManager;
    QString display;
};

void TestScreenFit::initTestCase()
{
    for (const char* program : { "Xvfb", "openbox" }) {
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps.sh").arg(QLatin1String(program))));
    }
    // The server picks a free display and writes its number on the
    // descriptor given, here its standard output.
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1366x768x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QVERIFY2(server.waitForStarted(30000), qPrintable(server.errorString()));
    QByteArray number;
    while (!number.contains('\n') && server.state() == QProcess::Running && server.waitForReadyRead(60000))
        number += server.readAllStandardOutput();
    QVERIFY2(number.contains('\n'), "the X server gave no display number");
    display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    windowManager.setProcessEnvironment(env);
    windowManager.setStandardErrorFile(QProcess::nullDevice());
    // Once it manages the screen, it runs its start-up command: a word on
    // its standard output.
    windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                                     QStringLiteral("echo managing") });
    QVERIFY2(windowManager.waitForStarted(30000), qPrintable(windowManager.errorString()));
    QByteArray said;
    while (!said.contains("managing") && windowManager.state() == QProcess::Running
           && windowManager.waitForReadyRead(60000))
        said += windowManager.readAllStandardOutput();
    QVERIFY2(said.contains("managing"), "the window manager never took the screen");
}

void TestScreenFit::cleanupTestCase()
{
    Stop(windowManager);
    Stop(server);
}

void TestScreenFit::framedWithinScreen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("dialog of the main window") << QStringLiteral("owned");
    QTest::newRow("window of its own") << QStringLiteral("alone");
}

void TestScreenFit::framedWithinScreen()
{
    QFETCH(QString, kind);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The program draws nothing with OpenGL. Qt's GLX integration would load
    // the machine's DRI driver (Mesa's swrast_dri.so on a desktop) and unload
    // it at exit, leaving an allocation of the unloaded driver that the leak
    // check reports with no module to name.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(ZEM_SCREENFIT_HELPER), { kind });
    const bool finished = helper.waitForFinished(120000);
    if (!finished)
        Stop(helper);
    const QByteArray errors = helper.readAllStandardError();
    QVERIFY2(finished, errors.constData());
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0, errors.constData());

    const QList<QByteArray> words = helper.readAllStandardOutput().simplified().split(' ');
    QCOMPARE(words.size(), 10);
    const QRect frame(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
    const QRect area(words[6].toInt(), words[7].toInt(), words[8].toInt(), words[9].toInt());
    QCOMPARE(area, QRect(0, 0, 1366, 768));
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("the frame %1x%2 at (%3, %4) reaches out of the screen")
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(frame.x())
                                                  .arg(frame.y())));
}

ZEM_TEST_MAIN(TestScreenFit)
#include "test_screenfit.moc"
