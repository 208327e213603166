/*
 * Tests the terminal print calls: while a TermCapture is attached, each print arrives there as one
 * paragraph; with none attached, prints become traces on the dispatcher. A print from another
 * thread reaches the capture only once the capturing thread runs its event loop.
 */
#include "core/PelTraceMgrDispatcher.h"
#include "instrument/term.h"

#include "TermCapture.h"
#include "TestSandbox.h"

#include <QThread>

#include <string>

class TestTerm : public QObject {
    Q_OBJECT
private slots:
    void paragraphsWhileAttached();
    void tracedWhileDetached();
    void otherThreadsPrintQueued();
};

void TestTerm::paragraphsWhileAttached()
{
    TermCapture term;
    term_print("\n");
    term_print("two\n\n");
    term_print("%s = %d", "Gain", 3);
    term_print("%s", "\xB5s \033[1m\b"); // Latin-1, shown as it stands
    // Each print makes one paragraph with one trailing newline dropped: "\n" gives an empty one,
    // and "two\n\n" keeps a single newline.
    QCOMPARE(term.paragraphs, (QStringList{"", "two\n", "Gain = 3", QString::fromLatin1("\xB5s \033[1m\b")}));
    term_clear();
    QCOMPARE(term.clears, 1);

    const std::string huge(200000, 'x');
    term_print("%s", huge.c_str());
    // A 200000-character print arrives capped at 127999 characters.
    QCOMPARE(term.paragraphs.last().size(), 127999);
}

void TestTerm::tracedWhileDetached()
{
    QList<PelTraceMgrMsgPtr> traces;
    QObject receiver;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
            [&](PelTraceMgrMsgPtr m) { traces << m; });
    term_clear(); // harmless without a terminal
    // With no terminal attached, a print becomes a trace from module term_print at Error level,
    // with its trailing newline dropped.
    term_print("\n[WARNING]: (%s) Unknown parameter %s !\n", "get_params_from_file", "Foo");
    term_print("%s", std::string(300, 'y').c_str());
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 2, 5000);
    QCOMPARE(traces[0]->module, QString("term_print"));
    QCOMPARE(traces[0]->level, int(PelTraceMgrLevel::Error));
    QCOMPARE(traces[0]->text, QString("\n[WARNING]: (get_params_from_file) Unknown parameter Foo !"));
    // A detached print is capped lower: 300 characters arrive as 255.
    QCOMPARE(traces[1]->text, QString(255, 'y'));
}

void TestTerm::otherThreadsPrintQueued()
{
    TermCapture term;
    QThread* worker = QThread::create([] { term_print("from the worker\n"); });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    // The worker has finished, yet nothing has arrived until this thread runs its event loop.
    QVERIFY(term.paragraphs.isEmpty()); // delivered in the terminal's own thread
    QTRY_COMPARE_WITH_TIMEOUT(term.paragraphs, QStringList{"from the worker"}, 5000);
}

ZEM_TEST_MAIN(TestTerm)
#include "test_term.moc"
