#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrShutdown.h"

#include "TestSandbox.h"

class TestTracing : public QObject {
    Q_OBJECT
private slots:
    void printfTraceIsCutTo255();
};

void TestTracing::printfTraceIsCutTo255()
{
    QList<PelTraceMgrMsgPtr> got;
    auto* d = PelTraceMgrDispatcher::Instance();
    QObject receiver;
    connect(d, &PelTraceMgrDispatcher::NewMessage, &receiver, [&](PelTraceMgrMsgPtr m) { got << m; });
    const std::string longText(300, 'x');
    PelTraceMgrChannel::Default()->Trace("Test", PelTraceMgrLevel::Warning, "%s", longText.c_str());
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 5000);
    QCOMPARE(got[0]->text.size(), 255);
    QCOMPARE(got[0]->module, QStringLiteral("Test"));
    QCOMPARE(got[0]->level, int(PelTraceMgrLevel::Warning));
}

ZEM_TEST_MAIN(TestTracing)
#include "test_tracing.moc"
