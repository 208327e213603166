#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrShutdown.h"
#include "core/QMobelApplication.h"
#include "core/SafeFile.h"

#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "TestSandbox.h"

#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

namespace {
struct Box {
    QString caption, text;
    bool onGuiThread = false;
};

// Throws from a slot: a std::exception ("std") or an int ("int").
void throwKind(const QString& kind)
{
    if (kind == QLatin1String("std"))
        throw std::runtime_error("abc");
    throw 7;
}

// A thread that serves queued calls, like the worker and the trace threads.
class LoopThread : public SThread {
public:
    LoopThread() { start(); }
    ~LoopThread() override { StopAndWait(); }

protected:
    void Execute() override { RunEventLoop(); }
};
}

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void exceptionInGuiSlot_data();
    void exceptionInGuiSlot();
    void exceptionInOtherThread_data();
    void exceptionInOtherThread();
    void realBoxIsOwnedByTheOwnerWindow();
    void exceptionWhileEndingOnItsOwnIsTracedWithoutABox_data();
    void exceptionWhileEndingOnItsOwnIsTracedWithoutABox();

    void styleSheetRules();
    void styleWordsSelectColours_data();
    void styleWordsSelectColours();

    void writePastTheFileSizeLimitIsAnError();
    void noSandboxNoRun();

    void sigtermReachesTheLoopThroughADrainedPipe();

private:
    QList<Box> boxes;
};

void TestApplication::init()
{
    boxes.clear();
    QMobelApplication::SetBoxHook([this](const QString& caption, const QString& text) {
        boxes << Box{caption, text, QThread::currentThread() == qApp->thread()};
    });
}

void TestApplication::cleanup()
{
    QMobelApplication::SetBoxHook(nullptr);
    QMobelApplication::SetBoxOwner(nullptr);
}

void TestApplication::exceptionInGuiSlot_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("std exception") << QStringLiteral("std") << QStringLiteral("Unhandled C++ Exception : abc");
    QTest::newRow("other exception") << QStringLiteral("int") << QStringLiteral("Unhandled C++ Exception");
}

void TestApplication::exceptionInGuiSlot()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QPushButton button(QStringLiteral("go"));
    int handled = 0;
    connect(&button, &QPushButton::clicked, [&] {
        if (handled++ == 0)
            throwKind(kind);
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, text);
    QCOMPARE(boxes[0].caption, qApp->objectName() + QStringLiteral(" - Unhandled Exception "));
    // The event loop goes on: the next click is handled normally.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(handled, 2);
    QCOMPARE(boxes.size(), 1);
}

void TestApplication::exceptionInOtherThread_data()
{
    exceptionInGuiSlot_data();
}

void TestApplication::exceptionInOtherThread()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QList<PelTraceMgrMsgPtr> traces;
    QObject receiver;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
            [&](PelTraceMgrMsgPtr m) { traces << m; });

    LoopThread thread;
    QMetaObject::invokeMethod(&thread, [kind] { throwKind(kind); }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 5000);
    QVERIFY(boxes[0].onGuiThread);
    QCOMPARE(boxes[0].text, text);
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 1, 5000);
    QCOMPARE(traces[0]->level, int(PelTraceMgrLevel::Error));
    QCOMPARE(traces[0]->text, text);

    // The thread's event loop goes on serving calls.
    bool served = false;
    QMetaObject::invokeMethod(&thread, [&served] { served = true; }, Qt::BlockingQueuedConnection);
    QVERIFY(served);
}

void TestApplication::realBoxIsOwnedByTheOwnerWindow()
{
    QMobelApplication::SetBoxHook(nullptr);
    QWidget owner;
    QMobelApplication::SetBoxOwner(&owner);
    QPushButton button(QStringLiteral("go"));
    connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("from a click"); });

    Box seen;
    QWidget* parent = nullptr;
    QObject guard; // the timer dies with this test, fired or not
    QTimer::singleShot(0, &guard, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        seen = Box{box->windowTitle(), box->text(), true};
        parent = box->parentWidget();
        box->accept();
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(seen.text, QStringLiteral("Unhandled C++ Exception : from a click"));
    QCOMPARE(seen.caption, qApp->objectName() + QStringLiteral(" - Unhandled Exception "));
    QCOMPARE(parent, &owner);
}

void TestApplication::exceptionWhileEndingOnItsOwnIsTracedWithoutABox_data()
{
    QTest::addColumn<bool>("onGuiThread");
    QTest::newRow("GUI thread") << true;
    QTest::newRow("other thread") << false;
}

void TestApplication::exceptionWhileEndingOnItsOwnIsTracedWithoutABox()
{
    // The program ends on SIGTERM: no one would close a box, and the trace is
    // what stays of the exception, once. The hook stands for the real box.
    QFETCH(bool, onGuiThread);
    QList<PelTraceMgrMsgPtr> traces;
    QObject receiver;
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
            [&](PelTraceMgrMsgPtr m) { traces << m; });
    MessageBoxSeam::SetUnattended(true);
    const auto attended = qScopeGuard([] { MessageBoxSeam::SetUnattended(false); });

    if (onGuiThread) {
        QPushButton button(QStringLiteral("go"));
        connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("while ending"); });
        QTest::mouseClick(&button, Qt::LeftButton);
    } else {
        LoopThread thread;
        QMetaObject::invokeMethod(&thread, [] { throw std::runtime_error("while ending"); }, Qt::QueuedConnection);
        // Once the thread is past it, what it handed to the GUI thread is queued here.
        QMetaObject::invokeMethod(&thread, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(traces.size(), 1, 5000);
    QCOMPARE(traces[0]->level, int(PelTraceMgrLevel::Error));
    QCOMPARE(traces[0]->module, QStringLiteral("QMobelApplication"));
    QCOMPARE(traces[0]->text, QStringLiteral("Unhandled C++ Exception : while ending"));
    // Whatever else was traced has reached this thread's queue.
    PelTraceMgrShutdown::Flush();
    QCoreApplication::processEvents();
    QCOMPARE(traces.size(), 1);
    QCOMPARE(boxes.size(), 0);
}

void TestApplication::styleSheetRules()
{
    const QString sheet = QMobelApplication::StyleSheet();
    // Blue, green, orange; each normal rule before its pressed rule.
    int at = 0;
    for (const char* word : {"btBlue", "btGreen", "btOrange"}) {
        const QString normal = QStringLiteral("QPushButton[statusTip=%1],QPushButton[accessibleDescription=%1]\n").arg(QLatin1String(word));
        const QString pressed = QStringLiteral("QPushButton[statusTip=%1]:pressed,QPushButton[accessibleDescription=%1]:pressed\n").arg(QLatin1String(word));
        const int n = sheet.indexOf(normal, at);
        const int p = sheet.indexOf(pressed, at);
        QVERIFY2(n >= at && p > n, word);
        at = p;
    }
}

void TestApplication::styleWordsSelectColours_data()
{
    QTest::addColumn<QString>("statusTip");
    QTest::addColumn<QString>("accessibleDescription");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<QColor>("colour"); // invalid: the platform style

    const QColor blue(102, 152, 203), bluePressed(92, 122, 163);
    const QColor grey { QLatin1String(QMobelApplication::kDisabledBackground) };
    QTest::newRow("blue by status tip") << QStringLiteral("btBlue") << QString() << false << false << blue;
    QTest::newRow("blue by description") << QString() << QStringLiteral("btBlue") << false << false << blue;
    QTest::newRow("blue pressed") << QStringLiteral("btBlue") << QString() << true << false << bluePressed;
    QTest::newRow("green by status tip") << QStringLiteral("btGreen") << QString() << false << false << QColor(0x43a047);
    QTest::newRow("green pressed by description") << QString() << QStringLiteral("btGreen") << true << false << QColor(0x1b5e20);
    QTest::newRow("orange by description") << QString() << QStringLiteral("btOrange") << false << false << QColor(0xfb8c00);
    QTest::newRow("orange pressed") << QStringLiteral("btOrange") << QString() << true << false << QColor(0xe65100);
    // A button the operator cannot use does not look clickable.
    QTest::newRow("blue disabled") << QStringLiteral("btBlue") << QString() << false << true << grey;
    QTest::newRow("green disabled by description") << QString() << QStringLiteral("btGreen") << false << true << grey;
    QTest::newRow("orange disabled") << QStringLiteral("btOrange") << QString() << false << true << grey;
    QTest::newRow("no word") << QString() << QString() << false << false << QColor();
    QTest::newRow("other word") << QStringLiteral("btRed") << QString() << false << false << QColor();
}

void TestApplication::styleWordsSelectColours()
{
    QFETCH(QString, statusTip);
    QFETCH(QString, accessibleDescription);
    QFETCH(bool, pressed);
    QFETCH(bool, disabled);
    QFETCH(QColor, colour);
    qApp->setStyleSheet(QMobelApplication::StyleSheet());
    QPushButton button;
    button.setStatusTip(statusTip);
    button.setAccessibleDescription(accessibleDescription);
    button.setDown(pressed);
    button.setEnabled(!disabled);
    button.resize(80, 30);
    const QColor centre = button.grab().toImage().pixelColor(40, 12);
    qApp->setStyleSheet(QString());
    const QList<QColor> styled{QColor(102, 152, 203), QColor(92, 122, 163), QColor(0x43a047), QColor(0x1b5e20),
                               QColor(0xfb8c00), QColor(0xe65100)};
    if (colour.isValid())
        QCOMPARE(centre, colour);
    else
        QVERIFY2(!styled.contains(centre), qPrintable(centre.name()));
}

void TestApplication::writePastTheFileSizeLimitIsAnError()
{
    // The limit alone, as "ulimit -f" sets it: the signal it raises is the
    // application's to handle, and it would end this process.
    struct Limit {
        rlimit saved {};
        Limit()
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limited = saved;
            limited.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~Limit() { setrlimit(RLIMIT_FSIZE, &saved); }
    };
    QTemporaryDir dir;
    const QString path = TestFiles::Write(dir.filePath(QStringLiteral("table.txt")), "the old table\n");
    QString error;
    SafeFile::Result result;
    {
        Limit limit;
        result = SafeFile::Write(path, QByteArray(16384, 'x'), &error);
    }
    QCOMPARE(int(result), int(SafeFile::Result::WriteFailed));
    QCOMPARE(error, FileSizeLimit::Reason());
    QCOMPARE(TestFiles::Read(path), QByteArray("the old table\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "table.txt" }));
}

void TestApplication::noSandboxNoRun()
{
    // A test whose temporary folder cannot be made (a full disk; here /proc,
    // where no one makes a folder) stops before it runs, says why, and
    // writes nothing where it was started.
    QTemporaryDir here;
    QVERIFY(here.isValid());
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
    self.setProcessEnvironment(env);
    self.setWorkingDirectory(here.path());
    self.start(QCoreApplication::applicationFilePath(), { QStringLiteral("styleSheetRules") });
    QVERIFY(self.waitForFinished(60000));
    QCOMPARE(self.exitStatus(), QProcess::NormalExit);
    QCOMPARE(self.exitCode(), 2);
    const QByteArray err = self.readAllStandardError();
    QVERIFY2(err.startsWith("TestApplication: no sandbox, nothing run: cannot make a temporary folder in /proc: "),
             err.constData());
    QVERIFY(self.readAllStandardOutput().isEmpty());
    QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestApplication::sigtermReachesTheLoopThroughADrainedPipe()
{
    int calls = 0;
    {
        QObject watcher; // the handler and its notifier die with this block
        QMobelApplication::WatchTerminate(&watcher, [&calls] { ++calls; });
        // A burst of signals (a shutdown may repeat its request) is one call.
        for (int i = 0; i < 3; ++i)
            std::raise(SIGTERM);
        QVERIFY(QMobelApplication::TerminatePending());
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
        // Drained: a byte left behind would wake the loop again at once, without end.
        QVERIFY(!QMobelApplication::TerminatePending());
        // Taken by the loop, the signal still holds back work that goes step by step.
        QVERIFY(QMobelApplication::Terminating());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        // The next signal is the next call.
        std::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 5000);
        QVERIFY(!QMobelApplication::TerminatePending());
    }
    QVERIFY(!QMobelApplication::Terminating());
    const auto disposition = [] {
        struct sigaction now {};
        return ::sigaction(SIGTERM, nullptr, &now) == 0 ? now.sa_handler : nullptr;
    };
    const auto byDefault = qScopeGuard([] { std::signal(SIGTERM, SIG_DFL); });
    // The program is ending on the signal: a second one (a script's "kill;
    // kill") must not cut its last steps.
    QVERIFY(disposition() == SIG_IGN);
    // Without a signal, the watcher's end gives SIGTERM back to the system's
    // default, which ends the program.
    {
        QObject watcher;
        QMobelApplication::WatchTerminate(&watcher, [] {});
    }
    QVERIFY(disposition() == SIG_DFL);
}

ZEM_TEST_MAIN_APP(TestApplication, QMobelApplication)
#include "test_application.moc"
