#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrListView.h"
#include "core/PelTraceMgrShutdown.h"
#include "instrument/comm.h"
#include "mainwindow/MainWindow.h"

#include "TestSandbox.h"

#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>

namespace {
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void serialDispatcherRunsBeforeMain();
    void constructionAndClose();
    void serialErrorsAreTraced();
};

void TestMainWindow::serialDispatcherRunsBeforeMain()
{
    // Created by the main window's module during static initialisation.
    QVERIFY(SerialTraceDispatcher);
    QVERIFY(SerialTraceDispatcher->isRunning());
    QCOMPARE(SerialTraceChannel->GetDispatcher(), SerialTraceDispatcher);
    QVERIFY(SerialTraceDispatcher != PelTraceMgrChannel::Default()->GetDispatcher());
}

void TestMainWindow::constructionAndClose()
{
    {
        auto* w = new MainWindow(nullptr);
        QCOMPARE(g_MainWindow, w);
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("DIZOvo"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("DIZOvo"));
        // The default store is the program's, inside the test's own settings folder.
        QVERIFY(QSettings().fileName().startsWith(TestSandbox::Root()));
        QVERIFY(QSettings().fileName().contains(QStringLiteral("DIZOvo")));

        auto* tree = w->centralWidget()->findChild<QTreeView*>(QStringLiteral("PelTraceMgrTreeView"));
        QVERIFY(tree);
        QCOMPARE(tree->model(), w->TraceList()->Model());

        SerialTraceChannel->Trace("send", PelTraceMgrLevel::Debug, "%s", "$help;");
        PelTraceMgrShutdown::Flush();
        const QByteArray log = readFile(QStringLiteral("DIZovo.log"));
        QVERIFY2(log.contains("\tInformation\tMainWindow\tStarted Trace Manager\r\n"), log.constData());
        QVERIFY(!log.contains("$help;"));
        QVERIFY(readFile(QStringLiteral("DIZovo.serial.log")).contains("\tDebug     \tsend      \t$help;\r\n"));
        QTRY_VERIFY(!w->TraceList()->Model()->findItems(QStringLiteral("Started Trace Manager"), Qt::MatchExactly, 3).isEmpty());

        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->close());
        delete w;
    }
    QCOMPARE(g_MainWindow, nullptr);
}

void TestMainWindow::serialErrorsAreTraced()
{
    MainWindow w(nullptr);
    QVERIFY(!init_comm("-1", 38400));
    PelTraceMgrShutdown::Flush();
    const QByteArray line = "\tKalOS     \tinit_comm:Error while opening -1 : ";
    const QByteArray log = readFile(QStringLiteral("DIZovo.log"));
    QVERIFY2(log.contains("\tError     " + line), log.constData());
    QVERIFY(readFile(QStringLiteral("DIZovo.serial.log")).contains("\tError     " + line));
}

ZEM_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
