// The serial port monitor window on its own trace channel.
#include "console/SerialTraceWindow.h"
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrListView.h"

#include "TestSandbox.h"

#include <QStandardItemModel>
#include <QTreeView>

class TestSerialMonitor : public QObject {
    Q_OBJECT
private slots:
    void showHideAndCollect();
};

void TestSerialMonitor::showHideAndCollect()
{
    // Closing before the first show does nothing.
    SerialTraceWindow::Close();
    QCOMPARE(SerialTraceWindow::Instance(), nullptr);

    auto* dispatcher = new PelTraceMgrDispatcher();
    PelTraceMgrChannel channel(dispatcher);
    channel.Trace("send", PelTraceMgrLevel::Debug, "%s", "$before;");
    dispatcher->WaitIdle(); // handed on before the window subscribes

    SerialTraceWindow::Show(&channel);
    SerialTraceWindow* w = SerialTraceWindow::Instance();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QCOMPARE(w->windowTitle(), QStringLiteral("Serial port Monitor"));
    QCOMPARE(w->pos(), QPoint(30, 30));
    auto* tree = w->findChild<QTreeView*>(QStringLiteral("PelTraceMgrTreeView"));
    QVERIFY(tree);
    auto* model = tree->model();

    channel.Trace("recv", PelTraceMgrLevel::Debug, "%s", "$ok 100%;\n");
    QTRY_COMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("$ok 100%;")); // verbatim, trimmed

    // Hidden by the operator or by Close: it keeps collecting.
    SerialTraceWindow::Close();
    QVERIFY(!w->isVisible());
    channel.Trace("send", PelTraceMgrLevel::Debug, "%s", "$while-hidden;");
    QTRY_COMPARE(model->rowCount(), 2);

    // Shown again in place, on the channel of the first call.
    w->move(400, 300);
    PelTraceMgrChannel other(dispatcher);
    SerialTraceWindow::Show(&other);
    QCOMPARE(SerialTraceWindow::Instance(), w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->pos(), QPoint(30, 30));
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("$while-hidden;"));
    QVERIFY(model->match(model->index(0, 3), Qt::DisplayRole, QStringLiteral("$before;")).isEmpty());
}

ZEM_TEST_MAIN(TestSerialMonitor)
#include "test_serialmonitor.moc"
