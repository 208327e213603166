#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrListView.h"
#include "core/PelTraceMgrShutdown.h"
#include "instrument/comm.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MessageBoxSeam.h"
#include "project/CThWorker.h"
#include "project/Project.h"

#include "TestSandbox.h"

#include <QSettings>
#include <QStandardItemModel>
#include <QSemaphore>
#include <QTreeView>

#include <stdexcept>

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
    void closeRefusedOnlyWhileATaskRuns();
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
        QVERIFY(g_Project);
        QCOMPARE(g_Project->parent(), nullptr);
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
    // The project outlives the window and is never replaced.
    Project* const project = g_Project;
    QVERIFY(project);
    MainWindow second(nullptr);
    QCOMPARE(g_Project, project);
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

void TestMainWindow::closeRefusedOnlyWhileATaskRuns()
{
    MainWindow w(nullptr);
    QVERIFY(g_Project && g_Worker);
    QVERIFY(g_Worker->isRunning());
    QSemaphore started;
    QSemaphore gate;
    CThWorker::RegisterTask("TestGated", [&](CThWorker&, const ZemTaskInfo&) {
        started.release();
        if (!gate.tryAcquire(1, 10000))
            throw std::runtime_error("gate never opened");
    });
    CThWorker::RegisterTask("TestThrow", [](CThWorker&, const ZemTaskInfo&) { throw std::runtime_error("broken"); });
    QStringList boxes;
    MessageBoxSeam::SetHandler([&](const MessageBoxSeam::Request& r) {
        boxes << r.title;
        return QMessageBox::Ok;
    });

    w.show();
    g_Worker->QueueTask("/p", "1", "TestGated");
    QVERIFY(started.tryAcquire(1, 5000));
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(boxes, QStringList { "Impossible to exit" });

    gate.release();
    g_Worker->QueueTask("/p", "2", "TestThrow");
    QTRY_COMPARE_WITH_TIMEOUT(g_Worker->StatusText(), QString("Error : TestThrow 2 failed : broken"), 5000);
    QCOMPARE(g_Worker->busy.load(), 0);
    QVERIFY(w.close());
    QCOMPARE(boxes.size(), 1);
    MessageBoxSeam::SetHandler({});
}

ZEM_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
