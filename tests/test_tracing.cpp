/*
 * Exercises the tracing pipeline from posting to display: records sent through channels or posted
 * straight to a dispatcher reach collectors, rotating log writers and list views, and the tests
 * check their text, order, bounding, line format, rotation and the log folder lock. initTestCase
 * makes one private dispatcher d and a channel on it, which every later test shares, so a record
 * posted to d goes to whatever writer or list is attached to d at that moment. File tests create a
 * writer, post, call PelTraceMgrShutdown::Flush and only then read the file back. The helpers in
 * the anonymous namespace split log lines and pull out their message column.
 */
#include "core/FolderLock.h"
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrFileMulti.h"
#include "core/PelTraceMgrListView.h"
#include "core/PelTraceMgrShutdown.h"

#include "FolderHold.h"
#include "TestSandbox.h"

#include <QDir>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Returns an empty array when the file cannot be opened, so a missing log compares as empty
// instead of failing here.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a log file without their CR LF.
QList<QByteArray> logLines(const QString& path)
{
    // Splitting on LF alone leaves an empty element after the final CR LF: "a\r\nb\r\n" gives
    // "a\r", "b\r" and "". The empty last element is dropped and each CR is chopped, so a text
    // that itself holds a line feed shows up as two lines.
    QList<QByteArray> lines = readFile(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (auto& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// Log lines are tab-separated as date, level, module and message, so field 3 is the message;
// value() gives an empty array for a line with fewer fields.
QByteArray textOfLine(const QByteArray& line)
{
    return line.split('\t').value(3);
}

// A fixed timestamp makes the date column a constant, so the tests can compare formatted lines and
// list cells byte for byte.
PelTraceMgrMsg record(int level, const QString& module, const QString& text)
{
    PelTraceMgrMsg m;
    m.time = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 12));
    m.level = level;
    m.module = module;
    m.text = text;
    return m;
}

// Collects the records a dispatcher hands on, in the receiving (GUI) thread.
struct Collector : QObject {
    QList<PelTraceMgrMsgPtr> got;
    explicit Collector(PelTraceMgrDispatcher* d)
    {
        connect(d, &PelTraceMgrDispatcher::NewMessage, this, [this](PelTraceMgrMsgPtr m) { got << m; });
    }
};

// An SThread whose Execute throws a std::exception or an int on each of its first
// throwsBeforeReturn runs and then returns normally; runs counts every call, so a test can see how
// often SThread restarted it.
class ThrowingThread : public SThread {
public:
    enum Kind { Std, Int };
    ThrowingThread(Kind k, bool restart, int throwsBeforeReturn)
        : kind(k)
        , throwsLeft(throwsBeforeReturn)
    {
        setObjectName(QStringLiteral("thrower"));
        restartOnException = restart;
    }
    std::atomic<int> runs{0};

protected:
    void Execute() override
    {
        ++runs;
        // Post-decrement: with throwsBeforeReturn 2 the checks see 2, 1 and 0, so the first two
        // runs throw and the third returns, giving runs == 3 when restart is on.
        if (throwsLeft-- <= 0)
            return;
        if (kind == Std)
            throw std::runtime_error("boom");
        throw 42;
    }

private:
    Kind kind;
    int throwsLeft;
};

// Each thread's records carry "T<thread> <n>"; checks that every n of every
// thread is there once and in posting order.
void checkPerThreadOrder(const QStringList& texts, int threads, int perThread)
{
    // next[t] is the number expected next from thread t, so a record out of order, duplicated or
    // missing fails a QCOMPARE. QCOMPARE returns from this helper only: the caller goes on, but
    // the test is already marked failed.
    QVector<int> next(threads, 0);
    for (const QString& t : texts) {
        const QStringList parts = t.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 2);
        // parts[0] is "T<thread>", so mid(1) drops the T before the index is read.
        const int thread = parts[0].mid(1).toInt();
        QCOMPARE(parts[1].toInt(), next[thread]);
        ++next[thread];
    }
    // Each thread must have reached perThread, which catches records lost at the end of its run.
    for (int n : next)
        QCOMPARE(n, perThread);
}
}

class TestTracing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void channelTexts_data();
    void channelTexts();
    void channelPostsToItsOwnDispatcherOnly();
    void tracesFromManyThreadsAllArriveInOrder();
    void tracerWaitsPastTheBoundAndNothingIsLost();
    void sthreadReportsEscapedExceptions_data();
    void sthreadReportsEscapedExceptions();

    void logLineFormat_data();
    void logLineFormat();
    void logLevelFilter();
    void logIsContinuedAndEndsOnDelete();
    void logCopyNames_data();
    void logCopyNames();
    void rotationShiftsCopies();
    void rotationKeepsAtMostFileCount_data();
    void rotationKeepsAtMostFileCount();
    void rotationPastRealLimit();
    void lastLinesWrittenAtExit();
    void logFolderBelongsToOneProgram_data();
    void logFolderBelongsToOneProgram();
    void logFolderThatCannotBeLocked_data();
    void logFolderThatCannotBeLocked();
    void logFolderFreedThoughAProgramStartedFromItRuns();

    void listTrimsByBlocks();
    void listRowContent_data();
    void listRowContent();
    void listDoubleClickShowsWholeText();

private:
    PelTraceMgrDispatcher* d = nullptr; // private dispatcher, never destroyed like the program's
    // Made once in initTestCase on d, so channel->Trace posts to d and not to the default
    // dispatcher.
    std::unique_ptr<PelTraceMgrChannel> channel;
};

void TestTracing::initTestCase()
{
    PelTraceMgrDispatcher::Instance(); // installs the SThread error hook
    // d is never deleted; each test attaches its own writers and list views to it and deletes the
    // writers it made.
    d = new PelTraceMgrDispatcher();
    channel = std::make_unique<PelTraceMgrChannel>(d);
}

void TestTracing::channelTexts_data()
{
    QTest::addColumn<bool>("viaPrintf");
    QTest::addColumn<QByteArray>("utf8Text");
    QTest::addColumn<QString>("expected");

    // The printf-style Trace cuts its formatted text to 255 characters and reads the bytes as
    // Latin-1, while the QString entry keeps UTF-8 text whole. The same byte strings feed both
    // paths. The module, given as bytes on the printf path, is expected back as the UTF-8 name in
    // both cases.
    QTest::newRow("printf text cut to 255") << true << QByteArray(300, 'x') << QString(255, QLatin1Char('x'));
    QTest::newRow("printf text read as Latin-1")
        << true << QByteArray("d\xc3\xa9j\xc3\xa0") << QString::fromLatin1("d\xc3\xa9j\xc3\xa0");
    QTest::newRow("QString text kept") << false << QByteArray("d\xc3\xa9j\xc3\xa0") << QString::fromUtf8("déjà");
    QTest::newRow("QString text not cut") << false << QByteArray(300, 'y') << QString(300, QLatin1Char('y'));
}

void TestTracing::channelTexts()
{
    QFETCH(bool, viaPrintf);
    QFETCH(QByteArray, utf8Text);
    QFETCH(QString, expected);
    // A collector on the default dispatcher, because both paths below end there.
    Collector c(PelTraceMgrDispatcher::Instance());
    if (viaPrintf)
        PelTraceMgrChannel::Default()->Trace("Modul\xc3\xa9", PelTraceMgrLevel::Warning, "%s", utf8Text.constData());
    else
        PelTraceMgrChannel::Default()->GetDispatcher()->Trace(PelTraceMgrLevel::Warning, QString::fromUtf8("Modulé"),
                                                             QString::fromUtf8(utf8Text));
    // QTRY spins the event loop for up to 5000 ms, so the queued NewMessage can reach the
    // collector.
    QTRY_COMPARE_WITH_TIMEOUT(c.got.size(), 1, 5000);
    QCOMPARE(c.got[0]->text, expected);
    QCOMPARE(c.got[0]->module, QString::fromUtf8("Modulé"));
    QCOMPARE(c.got[0]->level, int(PelTraceMgrLevel::Warning));
    // The timestamp is taken when the record is traced, so it must lie within a minute of now in
    // either direction.
    QVERIFY(qAbs(c.got[0]->time.msecsTo(QDateTime::currentDateTime())) < 60000);
}

void TestTracing::channelPostsToItsOwnDispatcherOnly()
{
    // def must receive exactly two records: the printf trace on the default channel and d->Trace,
    // which the test requires to go to the default dispatcher. own must receive only the channel's
    // record.
    Collector def(PelTraceMgrDispatcher::Instance());
    Collector own(d);
    channel->Trace("send", PelTraceMgrLevel::Debug, "%s", "to own");
    PelTraceMgrChannel::Default()->Trace("x", PelTraceMgrLevel::Debug, "%s", "to default");
    // Whichever dispatcher it is called on, the QString entry goes to the default one.
    d->Trace(PelTraceMgrLevel::Debug, QStringLiteral("x"), QStringLiteral("also to default"));
    // Flushing first means nothing is still on its way when the counts are checked.
    PelTraceMgrShutdown::Flush();
    QTRY_COMPARE_WITH_TIMEOUT(def.got.size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(own.got.size(), 1, 5000);
    QCOMPARE(own.got[0]->text, QStringLiteral("to own"));
    // That the QString entry arrives second shows the default dispatcher keeps the order of the
    // two calls.
    QCOMPARE(def.got[1]->text, QStringLiteral("also to default"));
}

void TestTracing::tracesFromManyThreadsAllArriveInOrder()
{
    // As many as the list keeps, so that both the file and the list hold all.
    const int threads = 4, perThread = 250;
    // The list is attached to d before any posting, so it sees all 1000 records.
    QWidget host;
    PelTraceMgrListView list(d, &host, &host);
    // Arguments: log name, 2 files, 10000 KB a file, and an empty level filter, which writes every
    // level (logLevelFilter shows a non-empty one keeping only its levels).
    auto* writer = new PelTraceMgrFileMulti(d, QStringLiteral("threads.log"), 2, 10000, {});

    std::vector<std::thread> posters;
    // Four std::threads post through the shared channel at the same time. Their records may
    // interleave, but each thread's own sequence must survive in order in both the file and the
    // list.
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([this, t] {
            for (int n = 0; n < perThread; ++n)
                channel->Trace("poster", PelTraceMgrLevel::Information, "T%d %d", t, n);
        });
    for (auto& p : posters)
        p.join();
    // Flush after the joins, so every record has reached the file before it is read.
    PelTraceMgrShutdown::Flush();

    QStringList fromFile;
    for (const QByteArray& l : logLines(QStringLiteral("threads.log")))
        fromFile << QString::fromLatin1(textOfLine(l));
    checkPerThreadOrder(fromFile, threads, perThread);

    // Rows reach the list through a queued delivery, hence the wait, while the file is already
    // complete after Flush.
    QTRY_COMPARE_WITH_TIMEOUT(list.Model()->rowCount(), threads * perThread, 5000);
    QStringList fromList;
    for (int row = list.Model()->rowCount() - 1; row >= 0; --row) // newest on top
        fromList << list.Model()->item(row, 3)->text();
    checkPerThreadOrder(fromList, threads, perThread);
    delete writer;
}

void TestTracing::tracerWaitsPastTheBoundAndNothingIsLost()
{
    // The dispatcher holds at most 100 queued records and 1000 are posted: with the writer
    // stalled, the poster must block at the bound, then finish once released, with none dropped.
    const int bound = 100, total = 1000;
    auto* bounded = new PelTraceMgrDispatcher(); // lives on, like the program's
    bounded->SetMaxQueued(bound);
    PelTraceMgrChannel boundedChannel(bounded);
    auto* writer = new PelTraceMgrFileMulti(bounded, QStringLiteral("bounded.log"), 2, 10000, {});
    // The writer stalls, as on a slow disk, until released.
    // The writer's thread may still be leaving acquire() when this test
    // ends: the semaphore lives as long as the call that waits on it.
    const auto stallGate = std::make_shared<QSemaphore>();
    // stall is a plain reference for the test body and the Release guard, while stallGate keeps
    // the semaphore alive inside the queued lambda.
    QSemaphore& stall = *stallGate;
    // Queued to the writer's thread, which then sits in acquire() and handles no record until
    // stall.release(), as a slow disk would.
    QMetaObject::invokeMethod(writer, [stallGate] { stallGate->acquire(); }, Qt::QueuedConnection);

    std::atomic<int> posted{0};
    // The lambda captures locals by reference, so the Release guard below joins the thread before
    // they go, even when a QTRY or QVERIFY returns early.
    std::thread poster([&] {
        for (int n = 0; n < total; ++n) {
            boundedChannel.Trace("poster", PelTraceMgrLevel::Information, "%d", n);
            ++posted;
        }
    });
    // On an early return, releasing the stall lets the writer drain, so the blocked poster can
    // finish and be joined; destroying a joinable std::thread would call std::terminate. After the
    // normal join below, joinable() is false and the guard does nothing.
    struct Release {
        QSemaphore& stall;
        std::thread& poster;
        ~Release()
        {
            if (poster.joinable()) {
                stall.release();
                poster.join();
            }
        }
    } release{stall, poster};
    // A bound's worth of records on their way to the writer, then the
    // tracing thread waits.
    QTRY_COMPARE_WITH_TIMEOUT(posted.load(), bound, 5000);
    // posted grows only after Trace returns, so 200 ms with it still at 100 means the 101st call
    // is blocked, not dropped.
    QVERIFY(!QTest::qWaitFor([&] { return posted.load() > bound; }, 200));

    // One release lets the writer take the queued records; the poster then posts the remaining
    // 900.
    stall.release();
    poster.join();
    PelTraceMgrShutdown::Flush();
    QStringList texts;
    for (const QByteArray& l : logLines(QStringLiteral("bounded.log")))
        texts << QString::fromLatin1(textOfLine(l));
    // Exactly 1000 lines numbered 0 to 999 in order prove the waiting lost and reordered nothing.
    QCOMPARE(texts.size(), total);
    for (int n = 0; n < total; ++n)
        QCOMPARE(texts[n], QString::number(n));
    delete writer;
}

void TestTracing::sthreadReportsEscapedExceptions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<int>("throwsBeforeReturn");
    QTest::addColumn<QString>("reportText");
    QTest::addColumn<int>("runs");

    // The report ends with " : " and what() for a std::exception, and with a single space for any
    // other thrown value. Without restart the first throw ends the thread after one run; with
    // restart and 2 throws, Execute runs 3 times and the last run returns.
    QTest::newRow("std exception ends the thread")
        << int(ThrowingThread::Std) << false << 5
        << QStringLiteral("SThread thrower : Exception C++ Non Traité dans un SThread : boom") << 1;
    QTest::newRow("other exception ends the thread")
        << int(ThrowingThread::Int) << false << 5
        << QStringLiteral("SThread thrower : Exception C++ Non Traité dans un SThread ") << 1;
    QTest::newRow("restart after each exception")
        << int(ThrowingThread::Std) << true << 2
        << QStringLiteral("SThread thrower : Exception C++ Non Traité dans un SThread : boom") << 3;
}

void TestTracing::sthreadReportsEscapedExceptions()
{
    QFETCH(int, kind);
    QFETCH(bool, restart);
    QFETCH(int, throwsBeforeReturn);
    QFETCH(QString, reportText);
    QFETCH(int, runs);

    // Reports reach the default dispatcher through the hook that initTestCase installs.
    Collector c(PelTraceMgrDispatcher::Instance());
    ThrowingThread t(ThrowingThread::Kind(kind), restart, throwsBeforeReturn);
    t.start();
    // wait(5000) fails the test if restarting never ends or the thread hangs.
    QVERIFY(t.wait(5000));
    QCOMPARE(t.runs.load(), runs);
    // One report per escaped exception: with restart every throw is reported, 2 here; without it
    // the thread ends at the first, so only 1.
    const int reports = restart ? throwsBeforeReturn : 1;
    QTRY_COMPARE_WITH_TIMEOUT(c.got.size(), reports, 5000);
    for (const auto& m : c.got) {
        QCOMPARE(m->module, QStringLiteral("SThread"));
        QCOMPARE(m->level, int(PelTraceMgrLevel::Error));
        QCOMPARE(m->text, reportText);
    }
}

void TestTracing::logLineFormat_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // Each expected line starts with the fixed date column and a tab. Level words and modules
    // shorter than 10 are padded with blanks to 10, longer ones are written whole, and every line
    // ends in CR LF.
    const QByteArray t = "05/03 07:08:09.012\t";
    QTest::newRow("long word and module not cut")
        << 2 << QStringLiteral("Eth_interfaces") << QStringLiteral("abc") << t + "Information\tEth_interfaces\tabc\r\n";
    QTest::newRow("short word and module padded to 10")
        << 0 << QStringLiteral("Open") << QStringLiteral("x") << t + "Error     \tOpen      \tx\r\n";
    QTest::newRow("warning") << 1 << QStringLiteral("ParamMgt") << QStringLiteral("w") << t + "Warning   \tParamMgt  \tw\r\n";
    QTest::newRow("debug") << 3 << QStringLiteral("recv") << QStringLiteral("d") << t + "Debug     \trecv      \td\r\n";
    // Level 7, outside 0 to 3, is written with the fallback word shown in the expected text.
    QTest::newRow("unknown level") << 7 << QStringLiteral("m") << QStringLiteral("u") << t + "Unknow    \tm         \tu\r\n";
    // Module and text are written as Latin-1, one byte per character; characters outside Latin-1
    // become '?'. Nothing in the text is trimmed, escaped or treated as a format.
    QTest::newRow("accent is one Latin-1 byte")
        << 2 << QString::fromUtf8("Modulé") << QString::fromUtf8("é°µ") << t + "Information\tModul\xe9    \t\xe9\xb0\xb5\r\n";
    QTest::newRow("outside Latin-1 becomes ?")
        << 2 << QStringLiteral("m") << QString::fromUtf8("5 € ≥ 4") << t + "Information\tm         \t5 ? ? 4\r\n";
    QTest::newRow("tabs, line feeds and blanks kept")
        << 2 << QStringLiteral("m") << QStringLiteral("  a\tb\nc  ") << t + "Information\tm         \t  a\tb\nc  \r\n";
    QTest::newRow("percent signs verbatim")
        << 3 << QStringLiteral("recv") << QStringLiteral("100% %s %1") << t + "Debug     \trecv      \t100% %s %1\r\n";
}

void TestTracing::logLineFormat()
{
    QFETCH(int, level);
    QFETCH(QString, module);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    // Each row gets its own file named from its data tag with blanks turned into underscores, so
    // rows never read each other's lines.
    const QString name = QStringLiteral("format-%1.log").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    auto* writer = new PelTraceMgrFileMulti(d, name, 10, 10000, {});
    // Post hands the record as built, with its fixed time, so no printf formatting or 255 cut
    // applies.
    d->Post(record(level, module, text));
    PelTraceMgrShutdown::Flush();
    // A whole-file compare: the file must hold exactly this one line and nothing before or after
    // it.
    QCOMPARE(readFile(name), expected);
    delete writer;
}

void TestTracing::logLevelFilter()
{
    // {0, 1} are the levels kept: of the four posted, 0 to 3, only 0 and 1 reach the file, in
    // posting order.
    auto* writer = new PelTraceMgrFileMulti(d, QStringLiteral("filter.log"), 10, 10000, {0, 1});
    for (int level = 0; level <= 3; ++level)
        d->Post(record(level, QStringLiteral("m"), QString::number(level)));
    PelTraceMgrShutdown::Flush();
    const auto lines = logLines(QStringLiteral("filter.log"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(textOfLine(lines[0]), QByteArray("0"));
    QCOMPARE(textOfLine(lines[1]), QByteArray("1"));
    delete writer;
}

void TestTracing::logIsContinuedAndEndsOnDelete()
{
    {
        // A file left by an earlier run: the writer must add to it, not truncate it.
        QFile f(QStringLiteral("continued.log"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    auto* writer = new PelTraceMgrFileMulti(d, QStringLiteral("continued.log"), 10, 10000, {});
    d->Post(record(2, QStringLiteral("m"), QStringLiteral("now")));
    // Deleting waits for what is queued to the writer, so flush the dispatcher only.
    d->WaitIdle();
    // Deleting the writer writes a closing "End of Log" line, module PelTraceMgrFileMulti, level
    // Information, which the regex checks with any date.
    delete writer;
    const auto lines = logLines(QStringLiteral("continued.log"));
    // Three lines: the old one untouched, the new record, then the closing line.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QByteArray("earlier"));
    QCOMPARE(textOfLine(lines[1]), QByteArray("now"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\tInformation\\tPelTraceMgrFileMulti\\tEnd of Log$"))
                 .match(QString::fromLatin1(lines[2]))
                 .hasMatch(),
             lines[2].constData());
}

void TestTracing::logCopyNames_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<unsigned>("copy");
    QTest::addColumn<QString>("expected");
    // Copy 0 is the live name, and copy n goes before the last suffix, "DIZovo.log" with 9 giving
    // "DIZovo.9.log". A name without a suffix gets the number and a trailing point appended, and a
    // point in a folder name does not count as a suffix.
    QTest::newRow("live file") << QStringLiteral("DIZovo.log") << 0u << QStringLiteral("DIZovo.log");
    QTest::newRow("copy 9") << QStringLiteral("DIZovo.log") << 9u << QStringLiteral("DIZovo.9.log");
    QTest::newRow("two points") << QStringLiteral("DIZovo.serial.log") << 1u << QStringLiteral("DIZovo.serial.1.log");
    QTest::newRow("no suffix") << QStringLiteral("trace") << 2u << QStringLiteral("trace2.");
    QTest::newRow("point only in the folder") << QStringLiteral("logs.d/trace") << 1u << QStringLiteral("logs.d/trace1.");
}

void TestTracing::logCopyNames()
{
    QFETCH(QString, fileName);
    QFETCH(unsigned, copy);
    QFETCH(QString, expected);
    // The folder for the row whose log lies in logs.d.
    QDir().mkpath(QStringLiteral("logs.d"));
    PelTraceMgrFileMulti writer(d, fileName, 10, 10000, {});
    QCOMPARE(writer.CopyName(copy), expected);
}

void TestTracing::rotationShiftsCopies()
{
    // 3 files of 2 KB: the size is tested before a line is written.
    auto* writer = new PelTraceMgrFileMulti(d, QStringLiteral("rot.log"), 3, 2, {});
    const QString line(40, QLatin1Char('r'));
    auto post = [&](int n) {
        d->Post(record(2, QStringLiteral("m"), QStringLiteral("%1 %2").arg(n).arg(line)));
        PelTraceMgrShutdown::Flush();
    };
    int n = 0;
    // Posts until the live file passes 2048 bytes without rotating; each post flushes, so the size
    // read here is current.
    while (QFileInfo(QStringLiteral("rot.log")).size() <= 2048)
        post(n++);
    const QByteArray firstLive = readFile(QStringLiteral("rot.log"));
    QVERIFY(!QFile::exists(QStringLiteral("rot.1.log")));
    // This post finds the file over the limit, so it rotates first: the old content moves whole to
    // rot.1.log and the new line is alone in rot.log.
    post(n++);
    QCOMPARE(readFile(QStringLiteral("rot.1.log")), firstLive);
    QCOMPARE(logLines(QStringLiteral("rot.log")).size(), 1);
    while (QFileInfo(QStringLiteral("rot.log")).size() <= 2048)
        post(n++);
    const QByteArray secondLive = readFile(QStringLiteral("rot.log"));
    // The second rotation shifts rot.1 to rot.2 and rot to rot.1; the live file then holds only
    // line n - 1, just posted.
    post(n++);
    QCOMPARE(readFile(QStringLiteral("rot.2.log")), firstLive);
    QCOMPARE(readFile(QStringLiteral("rot.1.log")), secondLive);
    const auto live = logLines(QStringLiteral("rot.log"));
    QCOMPARE(live.size(), 1);
    QVERIFY(textOfLine(live[0]).startsWith(QByteArray::number(n - 1) + ' '));
    delete writer;
}

void TestTracing::rotationKeepsAtMostFileCount_data()
{
    QTest::addColumn<unsigned>("fileCount");
    QTest::newRow("ten files") << 10u;
    // With one file there is no room for copies, so rotation only empties the live file and starts
    // it again.
    QTest::newRow("one file is only emptied") << 1u;
}

void TestTracing::rotationKeepsAtMostFileCount()
{
    QFETCH(unsigned, fileCount);
    // A separate folder per row, so entryList sees only this row's files.
    const QString dir = QStringLiteral("keep%1").arg(fileCount);
    QDir().mkpath(dir);
    auto* writer = new PelTraceMgrFileMulti(d, dir + QStringLiteral("/k.log"), fileCount, 2, {});
    // Enough for 25 rotations: lines of about 1 KB, 3 per file.
    const int total = 75;
    for (int n = 0; n < total; ++n)
        d->Post(record(2, QStringLiteral("m"), QStringLiteral("%1 %2").arg(n).arg(QString(1000, QLatin1Char('k')))));
    PelTraceMgrShutdown::Flush();

    // After many rotations exactly fileCount files remain: k.log plus k.1.log up to
    // k.(fileCount-1).log; older ones are dropped.
    QStringList expectedNames{QStringLiteral("k.log")};
    for (unsigned c = 1; c < fileCount; ++c)
        expectedNames << QStringLiteral("k.%1.log").arg(c);
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    expectedNames.sort();
    QCOMPARE(names, expectedNames);

    // Newest in the plain name, older copies numbered upwards, no line lost between them.
    int expectedNext = total;
    for (unsigned c = 0; c < fileCount; ++c) {
        const auto lines = logLines(writer->CopyName(c));
        QVERIFY(!lines.isEmpty());
        QCOMPARE(textOfLine(lines.last()).split(' ').value(0).toInt(), expectedNext - 1);
        expectedNext = textOfLine(lines.first()).split(' ').value(0).toInt();
    }
    delete writer;
}

void TestTracing::rotationPastRealLimit()
{
    auto* writer = new PelTraceMgrFileMulti(d, QStringLiteral("DIZovo.log"), 10, 10000, {});
    // Each text is 102400 characters, so 100 of them hold 10,240,000 bytes of text alone.
    const QString big(100 * 1024, QLatin1Char('b'));
    // 100 lines pass 10000 KB: the next one rotates.
    for (int n = 0; n < 100; ++n)
        d->Post(record(2, QStringLiteral("m"), big));
    d->Post(record(2, QStringLiteral("m"), QStringLiteral("after")));
    PelTraceMgrShutdown::Flush();
    // 10000 * 1024 equals that text alone, so with their date, level and module columns the moved
    // file must be larger. There was one rotation only, so no DIZovo.2.log exists.
    QVERIFY(QFileInfo(QStringLiteral("DIZovo.1.log")).size() > 10000 * 1024);
    QVERIFY(!QFile::exists(QStringLiteral("DIZovo.2.log")));
    const auto live = logLines(QStringLiteral("DIZovo.log"));
    QCOMPARE(live.size(), 1);
    QCOMPARE(textOfLine(live[0]), QByteArray("after"));
    delete writer;
}

void TestTracing::lastLinesWrittenAtExit()
{
    // A program that traces from 4 threads up to its last statement and exits
    // like the application does: every line is in its log and it exits cleanly.
    QProcess p;
    // The helper's path comes from the ZEM_TRACE_EXIT_HELPER build definition, and it writes
    // exit.log in the test's working directory. Its arguments are the log name, 4 threads and
    // 10000 records each.
    p.setWorkingDirectory(QDir::currentPath());
    p.start(QStringLiteral(ZEM_TRACE_EXIT_HELPER), {QStringLiteral("exit.log"), QStringLiteral("4"), QStringLiteral("10000")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();
    // Any message naming QThread on stderr fails the test and is shown.
    QVERIFY2(!err.contains("QThread"), err.constData());

    const auto lines = logLines(QStringLiteral("exit.log"));
    QStringList texts;
    for (const auto& l : lines)
        texts << QString::fromLatin1(textOfLine(l));
    // The line of the final statement must be last, after every thread's 10000 records, each in
    // order.
    QCOMPARE(texts.last(), QStringLiteral("last line"));
    texts.removeLast();
    checkPerThreadOrder(texts, 4, 10000);
}

// The log files of a folder belong to one running program, after they have
// rotated too: the lock stands on a file of their own that no rotation moves.
// The other program's lock is an open file description of its own: a second
// open in this process stands for it.
void TestTracing::logFolderBelongsToOneProgram_data()
{
    QTest::addColumn<int>("rotations"); // of the other program's logs before this one starts

    QTest::newRow("fresh logs") << 0;
    QTest::newRow("logs rotated") << 2;
}

void TestTracing::logFolderBelongsToOneProgram()
{
    QFETCH(int, rotations);
    QTemporaryDir folder;
    // lockFile is the path LogFolderLock locks. AsAnotherProgram locks it through a separate open,
    // giving a descriptor when it got the lock and -1 when the lock is held.
    const QString lockFile = LogFolderLock::LockFile(folder.path());
    const auto otherProgramLocks = [&lockFile] { return FolderHold::AsAnotherProgram(lockFile); };
    // A snapshot of every entry, hidden ones included, with its content, to show that Take neither
    // writes nor removes anything.
    const auto files = [&folder] {
        QMap<QString, QByteArray> all;
        for (const QString& name :
             QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            all.insert(name, readFile(folder.filePath(name)));
        return all;
    };
    const int other = otherProgramLocks();
    QVERIFY(other >= 0);
    {
        // The other program's logs, 2 KB a file, written and rotated.
        auto* writer = new PelTraceMgrFileMulti(d, folder.filePath("DIZovo.log"), 10, 2, {});
        const QString line(100, QLatin1Char('o'));
        int n = 0;
        // The do-while always writes one line; with rotations 2, posting goes on until
        // DIZovo.2.log exists, that is, after two rotations of 2 KB files.
        do {
            d->Post(record(2, QStringLiteral("m"), QStringLiteral("%1 %2").arg(n++).arg(line)));
            PelTraceMgrShutdown::Flush();
        } while (rotations > 0 && !QFile::exists(folder.filePath(QStringLiteral("DIZovo.%1.log").arg(rotations))));
        delete writer;
    }
    const auto before = files();

    QString why;
    // Take fails and gives its reason while the other descriptor holds the lock, whatever rotation
    // did to the logs.
    QVERIFY(!LogFolderLock::Take(folder.path(), &why));
    QCOMPARE(why, "The log files in " + folder.path() + " are held by another running program");
    QCOMPARE(files(), before);
    // Once the other program has ended, the folder is this one's. Nothing
    // is written to take it: the lock file stays as it was, empty.
    ::close(other);
    // Closing the other descriptor freed its lock, so Take now succeeds and leaves why empty.
    QVERIFY(LogFolderLock::Take(folder.path(), &why));
    QCOMPARE(why, QString());
    // -1 now: the lock this process took keeps a second holder out.
    QCOMPARE(otherProgramLocks(), -1);
    QCOMPARE(files(), before);
    // The file the operator is told of, beside the logs.
    QCOMPARE(lockFile, folder.path() + "/DIZovo.log.lock");
    // The default "missing" tells an absent lock file apart from an empty one.
    QCOMPARE(before.value("DIZovo.log.lock", "missing"), QByteArray());
}

// A folder where the log files cannot be locked is no reason to refuse the
// start: the reason is only told, and nothing is made in its stead.
void TestTracing::logFolderThatCannotBeLocked_data()
{
    QTest::addColumn<QString>("kind");   // also the log folder's name, in a folder of the test's
    QTest::addColumn<QString>("reason"); // after "cannot be locked: "
    QTest::addColumn<bool>("lockFileThere"); // afterwards, alone in the folder

    // Reasons are the system's strerror text for each errno, so the expected messages follow the
    // platform's wording.
    const auto systemText = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    const QString notAFile = QStringLiteral("DIZovo.log.lock is taken by something that is not a file");
    QTest::newRow("missing folder") << "missing" << systemText(ENOENT) << false;
    // FailLocksWith with only an errno makes the lock fail before anything is opened, so no lock
    // file is left.
    QTest::newRow("file system without locks, seen before opening") << "nolocks" << systemText(ENOLCK) << false;
    // The lock file is made, then the file system refuses its lock: that is
    // no other program's hold.
    QTest::newRow("file system without locks, seen at the lock") << "flock" << systemText(ENOLCK) << true;
    QTest::newRow("read-only, without the lock file") << "readonly" << systemText(EACCES) << false;
    // A link there would make or lock a file elsewhere.
    QTest::newRow("a link at the lock file's name") << "link" << systemText(ELOOP) << true;
    // Opening a FIFO would wait for a writer for ever.
    QTest::newRow("a FIFO at the lock file's name") << "fifo" << notAFile << true;
    QTest::newRow("a folder at the lock file's name") << "folder" << notAFile << true;
}

void TestTracing::logFolderThatCannotBeLocked()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(bool, lockFileThere);
    // Everything happens in a fresh temporary parent; kind names the log folder in it, and
    // "missing" leaves that folder uncreated.
    QTemporaryDir parent;
    const QString logs = parent.filePath(kind);
    const QString lockFile = LogFolderLock::LockFile(logs);
    if (kind != "missing")
        QVERIFY(QDir().mkpath(logs));
    const QString elsewhere = parent.filePath("elsewhere.lock");
    if (kind == "link")
        QVERIFY(QFile::link(elsewhere, lockFile));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
    if (kind == "folder")
        QVERIFY(QDir().mkpath(lockFile));
    // Runs on every exit path: it clears the injected lock failure so later tests lock normally,
    // and gives the owner write access back so QTemporaryDir can remove the folder.
    const auto restore = qScopeGuard([logs] {
        FolderLock::FailLocksWith(0);
        QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    if (kind == "nolocks")
        FolderLock::FailLocksWith(ENOLCK);
    if (kind == "flock")
        FolderLock::FailLocksWith(ENOLCK, lockFile, FolderLock::FailAt::Locking);
    if (kind == "readonly") {
        QVERIFY(QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Root writes in any folder: there the lock's seam fails as a
        // read-only folder does.
        if (::geteuid() == 0)
            FolderLock::FailLocksWith(EACCES, lockFile);
    }
    // A snapshot of the parent, to show that Take makes nothing there in its stead, such as
    // elsewhere.lock through the link.
    const QStringList before = QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QString why;
    // Take returns true: a folder that cannot be locked does not stop the start, it only fills
    // why.
    QVERIFY(LogFolderLock::Take(logs, &why));
    QCOMPARE(why, "The log folder " + logs + " cannot be locked: " + reason);
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The log folder must hold only the entry at the lock file's name when lockFileThere, and
    // nothing otherwise; QDir::System is needed to list the dangling link and the FIFO.
    if (kind != "missing")
        QCOMPARE(QDir(logs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
                 lockFileThere ? QStringList({ "DIZovo.log.lock" }) : QStringList());
    // For the failure at locking time, Take made the lock file and left it empty.
    if (kind == "flock")
        QVERIFY(QFileInfo(lockFile).isFile() && QFileInfo(lockFile).size() == 0);
}

// A program started from this one (a file manager showing a project) may
// run on after it: the folder is free for the next start all the same.
void TestTracing::logFolderFreedThoughAProgramStartedFromItRuns()
{
    QTemporaryDir folder;
    QString why;
    QVERIFY(LogFolderLock::Take(folder.path(), &why));
    // A child program started while this process holds the lock.
    FolderHold::StartedProgram started;
    QVERIFY2(started.Started(), qPrintable(started.process.errorString()));

    // This program ends, which closes its descriptor of the lock file.
    QCOMPARE(FolderHold::CloseOwnDescriptors(LogFolderLock::LockFile(folder.path())), 1);

    // Take succeeds while the child still runs, so the child does not keep the folder locked.
    QVERIFY2(LogFolderLock::Take(folder.path(), &why), qPrintable(why));
    QCOMPARE(why, QString());
    QVERIFY(started.Running());
}

void TestTracing::listTrimsByBlocks()
{
    QWidget host;
    PelTraceMgrListView list(d, &host, &host);
    auto post = [&](int n) {
        // OnNewMessage is called directly, so each row is added at once, without the event loop.
        list.OnNewMessage(PelTraceMgrMsgPtr::create(record(2, QStringLiteral("m"), QString::number(n))));
    };
    // 1099 rows stay; the 1100th makes the list drop the 100 oldest at once, leaving 1000 rows
    // with the newest, 1100, on row 0 and 101 on row 999.
    for (int n = 1; n <= 1099; ++n)
        post(n);
    QCOMPARE(list.Model()->rowCount(), 1099);
    post(1100);
    QCOMPARE(list.Model()->rowCount(), 1000);
    QCOMPARE(list.Model()->item(0, 3)->text(), QStringLiteral("1100"));
    QCOMPARE(list.Model()->item(999, 3)->text(), QStringLiteral("101"));
}

void TestTracing::listRowContent_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("hasIcon");
    // Levels 0 to 3 each show an icon and no text in column 0; the row with level 9 has none.
    QTest::newRow("error") << 0 << QStringLiteral("e") << QStringLiteral("e") << true;
    QTest::newRow("warning") << 1 << QStringLiteral("w") << QStringLiteral("w") << true;
    // The message cell trims leading and trailing whitespace and keeps blanks inside the text.
    QTest::newRow("information trimmed") << 2 << QStringLiteral(" \n\tinside  text \r\n") << QStringLiteral("inside  text") << true;
    QTest::newRow("debug") << 3 << QStringLiteral("d") << QStringLiteral("d") << true;
    QTest::newRow("unknown level has no icon") << 9 << QStringLiteral("u") << QStringLiteral("u") << false;
}

void TestTracing::listRowContent()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, hasIcon);
    QWidget host;
    PelTraceMgrListView list(d, &host, &host);
    QCOMPARE(list.View()->parentWidget(), &host);
    QCOMPARE(list.View()->objectName(), QStringLiteral("PelTraceMgrTreeView"));
    d->Post(record(level, QStringLiteral("Module"), text));
    QTRY_COMPARE_WITH_TIMEOUT(list.Model()->rowCount(), 1, 5000);
    const auto* m = list.Model();
    // Column 1 holds the date with milliseconds, column 2 the module and column 3 the message.
    QCOMPARE(m->item(0, 1)->text(), QStringLiteral("05/03 07:08:09.012"));
    QCOMPARE(m->item(0, 2)->text(), QStringLiteral("Module"));
    QCOMPARE(m->item(0, 3)->text(), shown);
    QVERIFY(m->item(0, 0)->text().isEmpty());
    const QIcon icon = m->item(0, 0)->icon();
    // An icon counts only if it gives a 16 by 16 pixmap, so an empty icon fails the check.
    QCOMPARE(!icon.isNull() && !icon.pixmap(16, 16).isNull(), hasIcon);
}

void TestTracing::listDoubleClickShowsWholeText()
{
    QWidget host;
    host.resize(400, 200);
    PelTraceMgrListView list(d, &host, &host);
    const QString whole = QStringLiteral("a message far wider than its column ") + QString(300, QLatin1Char('w'));
    list.OnNewMessage(PelTraceMgrMsgPtr::create(record(0, QStringLiteral("m"), whole)));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QString boxTitle, boxText;
    QWidget* boxParent = nullptr;
    QObject guard; // the timer dies with this test, fired or not
    // The checks right after the double click expect the box to have been shown and closed by
    // then. This zero-delay timer waits for the modal box, records its title, text and parent, and
    // accepts it.
    QTimer::singleShot(0, &guard, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxTitle = box->windowTitle();
        boxText = box->text();
        boxParent = box->parentWidget();
        box->accept();
    });
    // Double-click on the Date cell: the box shows the Message cell of that row.
    const QModelIndex dateCell = list.Model()->index(0, 1);
    QTreeView* view = list.View();
    // The centre of the Date cell in viewport coordinates, which mouse events sent to viewport()
    // expect.
    const QPoint at = view->visualRect(dateCell).center();
    // A double click as the platform delivers it: press, release, double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(boxTitle, QStringLiteral("PelTraceMgr Details"));
    QCOMPARE(boxText, whole);
    // The box's parent must be host.
    QCOMPARE(boxParent, &host);
}

ZEM_TEST_MAIN(TestTracing)
#include "test_tracing.moc"
