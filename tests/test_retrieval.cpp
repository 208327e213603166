// The instrument's file listing, the statuses of its sequences against a
// project, the raw-frame conversion and the image archive, without an
// instrument.
#include "core/PelTraceMgrDispatcher.h"
#include "project/CThWorker.h"
#include "project/RawFrame.h"
#include "project/SdSequenceList.h"
#include "project/SequenceImageArchive.h"
#include "project/SequenceRetrieval.h"
#include "core/ZipEntryWriter.h"

#include "FileSizeLimit.h"
#include "HeldWorkerTask.h"
#include "TestFiles.h"
#include "TestSandbox.h"

#include <QDir>
#include <QSemaphore>
#include <QtEndian>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <quazip/quazip.h>

#include <mutex>
#include <random>

namespace {
// Guards g_traces, which the directly connected trace slot may append to from other threads.
std::mutex g_traceMutex;
// Texts of every trace message since the last init, gathered by the slot that initTestCase
// connects.
QStringList g_traces;

// Counts gathered traces that start with prefix; callers wait on it with QTRY_COMPARE because
// traces may arrive after the traced call returns.
int tracedCount(const QString& prefix)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    int n = 0;
    for (const QString& t : g_traces)
        n += t.startsWith(prefix) ? 1 : 0;
    return n;
}

// name{folder|data|synthetic|images|vig|raw}, entries in key order.
QString describe(const SdSequenceMap& list)
{
    QStringList out;
    for (auto it = list.begin(); it != list.end(); ++it) {
        const SdSequenceInfo& e = it.value();
        QStringList images;
        for (const QByteArray& i : e.imageFiles)
            images << QString::fromUtf8(i);
        // The five strings fill %1 to %5 in one call, then the two counts fill %6 and %7, e.g.
        // S1{A/B/S1/|S1_data.txt|S1_synthetic.txt|img/0001.vig,img/0002.raw|1|1}.
        out << QStringLiteral("%1{%2|%3|%4|%5|%6|%7}")
                   .arg(QString::fromUtf8(it.key()), QString::fromUtf8(e.folder), QString::fromUtf8(e.dataFile),
                        QString::fromUtf8(e.syntheticFile), images.join(QLatin1Char(',')))
                   .arg(e.vigCount)
                   .arg(e.rawCount);
    }
    return out.join(QLatin1Char(' '));
}

// Writes a valid archive of small entries, which gives a project sequence a known count of stored
// images.
void writeZip(const QString& path, int entries)
{
    ZipEntryWriter zip(path);
    QVERIFY(zip.Open());
    for (int i = 0; i < entries; ++i)
        QVERIFY(zip.Add(QStringLiteral("img/%1.vig").arg(i), "vignette", 8));
    QVERIFY(zip.Close());
}

// Bytes that differ from one position to the next, so a wrong offset shows.
std::string patternBytes(int64_t size)
{
    std::string bytes(size_t(size), '\0');
    for (int64_t i = 0; i < size; ++i)
        bytes[size_t(i)] = char((i * 7 + i / 2480) & 0xff);
    return bytes;
}

std::string randomBytes(int64_t size)
{
    // The fixed seed gives the same bytes on every run; random content hardly compresses, so the
    // PNG made from it is large.
    std::mt19937 random(42);
    std::string bytes(size_t(size), '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}
}

class TestRetrieval : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void listingParser_data();
    void listingParser();
    void statusRules();

    void rawFrameConversion_data();
    void rawFrameConversion();
    void archiveWriteFailureStops();
    void archiveCloseFailureFails();

    void hostileSequenceNeverTouchesTheProject_data();
    void hostileSequenceNeverTouchesTheProject();
};

void TestRetrieval::initTestCase()
{
    // A direct connection runs the slot in the emitting thread, so traces from the worker thread
    // are recorded at once, under the mutex.
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this, [](PelTraceMgrMsgPtr m) {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_traces << m->text;
    }, Qt::DirectConnection);
    // One CThWorker serves every test; statusRules queues tasks on it and passes it to
    // RefreshStatuses.
    g_Worker = new CThWorker();
}

void TestRetrieval::init()
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    // Clears earlier traces so that each test counts only its own.
    g_traces.clear();
}

void TestRetrieval::listingParser_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("refused");

    // Data, vig, raw and synthetic lines under one folder merge into one entry, with one vig and
    // one raw counted.
    QTest::newRow("the four kinds make one sequence")
        << QByteArray("A/B/S1/S1_data.txt\nA/B/S1/img/0001.vig\nA/B/S1/img/0002.raw\nA/B/S1/S1_synthetic.txt\n")
        << "S1{A/B/S1/|S1_data.txt|S1_synthetic.txt|img/0001.vig,img/0002.raw|1|1}" << 0;
    QTest::newRow("AUTOCHECK folder")
        << QByteArray("AUTOCHECK/check_data.txt\nAUTOCHECK/img/a.vig") << "AUTOCHECK{AUTOCHECK/|check_data.txt||img/a.vig|1|0}" << 0;
    // Three levels under AUTOCHECK are read like A/B/S/file: b becomes the name and the entry gets
    // no folder or data file.
    QTest::newRow("AUTOCHECK three levels down fits the first form")
        << QByteArray("AUTOCHECK/a/b/c.vig") << "b{|||c.vig|1|0}" << 0;
    // Files at the root or fewer than three folders deep, files of no known kind, the upper-case
    // .VIG extension and an empty line all produce nothing.
    QTest::newRow("root, one and two levels, other kinds: no entry")
        << QByteArray("tree.txt\nS1_data.txt\nA/S1_data.txt\nA/B/x.vig\nA/B/S2/notes.txt\nA/B/S2/x.VIG\n\n") << "" << 0;
    // A trailing CR keeps the first two lines from matching any kind; only the last line, which
    // has none, is taken.
    QTest::newRow("CR-ended lines match no kind")
        << QByteArray("A/B/S1/S1_data.txt\r\nA/B/S1/a.vig\r\nA/B/S1/b.vig") << "S1{|||b.vig|1|0}" << 0;
    // Entries are keyed by the folder name alone, so C/D/S1 replaces A/B/S1's folder and data
    // file.
    QTest::newRow("keyed by name alone; a later data line wins")
        << QByteArray("A/B/S1/S1_data.txt\nC/D/S1/other_data.txt\nC/D/S1/x.raw")
        << "S1{C/D/S1/|other_data.txt||x.raw|0|1}" << 0;
    // Keys are ordered by bytes, so upper-case B sorts before a and b.
    QTest::newRow("byte order of names")
        << QByteArray("A/B/b/x_data.txt\nA/B/B/x_data.txt\nA/B/a/x_data.txt")
        << "B{A/B/B/|x_data.txt|||0|0} a{A/B/a/|x_data.txt|||0|0} b{A/B/b/|x_data.txt|||0|0}" << 0;
    // Each of the first eight lines has a dot segment, a backslash, a tab or an empty segment, and
    // each is skipped with its own trace; only the last line becomes an entry.
    QTest::newRow("hostile names refused line by line")
        << QByteArray("A/B/../x_data.txt\n"
                      "A/B/./x_data.txt\n"
                      "A/B/S\\1/x_data.txt\n"
                      "A/B/S\t1/x_data.txt\n"
                      "A/B/S1//etc/x_data.txt\n"
                      "A/B/S1/../../x_data.txt\n"
                      "A/B/S1/img/./a.vig\n"
                      "AUTOCHECK/../x_data.txt\n"
                      "A/B/S1/S1_data.txt\n")
        << "S1{A/B/S1/|S1_data.txt|||0|0}" << 8;
}

void TestRetrieval::listingParser()
{
    QFETCH(QByteArray, listing);
    QFETCH(QString, expected);
    QFETCH(int, refused);
    QCOMPARE(describe(SdSequenceList::Parse(listing)), expected);
    // With a positive count QTRY_COMPARE waits for the traces; with zero the check is immediate.
    if (refused)
        QTRY_COMPARE(tracedCount(QStringLiteral("File list line skipped")), refused);
    else
        QCOMPARE(tracedCount(QStringLiteral("File list line skipped")), 0);
}

void TestRetrieval::statusRules()
{
    // An absolute path is used because the worker queue and RefreshStatuses both receive this
    // project path.
    const QString p = QDir(QStringLiteral("statusproject")).absolutePath();
    QDir().mkpath(p + "/config");
    auto put = [&](const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(p + "/" + rel).path());
        TestFiles::Write(p + "/" + rel, bytes);
    };
    // Each of these names gets a project raw folder with a one-line data file; what happens to its
    // images.zip is set up below.
    for (const char* s : { "DONE", "NOIMG", "NOZIP", "BADZIP", "FEWER", "MORE", "RUNNING", "QUEUED", "AUTOCHECK",
                           "NOIMGBADZIP", "CUTZIP" })
        put(QStringLiteral("raw/%1/%1_data.txt").arg(s), "data\n");
    // A raw folder that holds no data file.
    QDir().mkpath(p + "/raw/NODATAFILE");
    put("raw/MERGED_UsedForMerge/MERGED_UsedForMerge_data.txt", "data\n"); // renamed by a merge
    put("raw/BADZIP/images.zip", "this is not a zip archive\n");
    // Whole, its last line without a line feed: the format does not promise one.
    put("raw/LASTLINEOPEN/LASTLINEOPEN_data.txt", "HW_CONF,a,b\n20240101-120000-001,1.5,14,1:12,3,120.5,0.2");
    // The same data as LASTLINEOPEN, plus a two-entry archive matching the two listed images.
    put("raw/LASTLINEOPENIMG/LASTLINEOPENIMG_data.txt", "HW_CONF,a,b\n20240101-120000-001,1.5,14,1:12,3,120.5,0.2");
    writeZip(p + "/raw/LASTLINEOPENIMG/images.zip", 2);
    // Empty data files, one without an archive and one beside a valid archive.
    put("raw/EMPTYDATA/EMPTYDATA_data.txt", "");
    put("raw/EMPTYDATAIMG/EMPTYDATAIMG_data.txt", "");
    writeZip(p + "/raw/EMPTYDATAIMG/images.zip", 2);
    put("raw/NOIMGBADZIP/images.zip", "this is not a zip archive\n");
    writeZip(p + "/raw/DONE/images.zip", 2);
    writeZip(p + "/raw/FEWER/images.zip", 1);
    writeZip(p + "/raw/MORE/images.zip", 3);
    writeZip(p + "/raw/RUNNING/images.zip", 2);
    writeZip(p + "/raw/QUEUED/images.zip", 2);
    // An archive cut before its directory.
    writeZip(p + "/raw/CUTZIP/images.zip", 2);
    QFile cut(p + "/raw/CUTZIP/images.zip");
    // Dropping the last 30 bytes cuts into the archive's closing records.
    QVERIFY(cut.resize(cut.size() - 30));

    // These sequences are listed on the instrument with a data file but no images.
    const QList<QByteArray> withoutImages { "NOIMG", "LASTLINEOPEN", "EMPTYDATA", "NOIMGBADZIP" };
    QByteArray listing;
    for (const char* s : { "DONE", "NOIMG", "NOZIP", "BADZIP", "FEWER", "MORE", "RUNNING", "QUEUED", "ABSENT", "MERGED",
                           "LASTLINEOPEN", "LASTLINEOPENIMG", "EMPTYDATA", "EMPTYDATAIMG", "NOIMGBADZIP", "CUTZIP" }) {
        // Each sequence is listed under F/Y/<name>/, and those not in withoutImages also get one
        // vig and one raw.
        listing += QByteArray("F/Y/") + s + "/" + s + "_data.txt\n";
        if (!withoutImages.contains(s))
            listing += QByteArray("F/Y/") + s + "/i/1.vig\nF/Y/" + s + "/i/2.raw\n";
    }
    // NODATAFILE is listed with an image only, AUTOCHECK with a data file only.
    listing += "F/Y/NODATAFILE/i/1.vig\nAUTOCHECK/AUTOCHECK_data.txt\n";
    // Replace installs the parsed listing as the current instrument list, which RefreshStatuses
    // reads.
    SdSequenceList::Replace(SdSequenceList::Parse(listing));

    // The worker is held by a task of its own while a download waits in its queue.
    HeldWorkerTask held(QStringLiteral("TestHold"));
    // The hold task occupies the worker, so the two retrievals queued below stay waiting instead
    // of running.
    g_Worker->QueueTask(p, QString(), QStringLiteral("TestHold"));
    // Waits up to 5000 ms for the hold task to start before anything else is queued.
    QVERIFY(held.WaitStarted(5000));
    g_Worker->QueueTask(p, QStringLiteral("QUEUED"), QStringLiteral("retrievefromsensor"));
    g_Worker->QueueTask(p, QStringLiteral("AUTOCHECK"), QStringLiteral("retrievefromsensor"));
    {
        QMutexLocker lock(&g_SdSequencesMutex);
        // Marks RUNNING as the current transfer, under the mutex that guards g_CurrentTransfer.
        g_CurrentTransfer = QStringLiteral("RUNNING");
    }

    QMap<QString, QString> statuses;
    // Statuses are put in a map keyed by name, so the comparison ignores the order of the rows.
    for (const SdSequenceList::Row& r : SdSequenceList::RefreshStatuses(p, g_Worker))
        statuses.insert(r.name, r.status);
    {
        QMutexLocker lock(&g_SdSequencesMutex);
        // Cleared so that later tests see no transfer in progress.
        g_CurrentTransfer.clear();
    }
    SdSequenceList::Clear();
    // Cancelling before releasing the hold makes the worker drop the queued retrievals, and
    // waiting for a pending count of zero leaves it idle for the next test.
    g_Worker->cancelRequested = true; // the queued downloads are dropped
    held.Release();
    QTRY_COMPARE(g_Worker->pendingCount.load(), 0);

    const QMap<QString, QString> expected {
        { "AUTOCHECK", "N/A" },
        { "RUNNING", "transfer in progress" },
        { "QUEUED", "transfer scheduled" },
        { "ABSENT", "Not in project" },
        { "MERGED", "OK" }, // never downloaded a second time by "Download Missing"
        { "NOIMG", "OK" },
        { "NODATAFILE", "Vignettes missing" }, // its folder stands in for the data file
        { "NOZIP", "Vignettes missing" },
        { "BADZIP", "Vignettes corrupted" },
        { "FEWER", "Some Vignettes missing" },
        { "MORE", "Some Vignettes missing" },
        { "DONE", "OK" },
        // Never downloaded again by "Download Missing".
        { "LASTLINEOPEN", "OK" },
        { "LASTLINEOPENIMG", "OK" },
        // Never "OK": an empty data file, an archive that does not open,
        // also where no image is listed.
        { "EMPTYDATA", "Data file incomplete" },
        { "EMPTYDATAIMG", "Data file incomplete" },
        { "NOIMGBADZIP", "Vignettes corrupted" },
        { "CUTZIP", "Vignettes corrupted" },
    };
    QCOMPARE(statuses, expected);
    // No project open: nothing is in it.
    SdSequenceInfo done;
    done.dataFile = "DONE_data.txt";
    // An empty project path gives Not in project, even for a sequence that is complete on disk.
    QCOMPARE(SdSequenceList::ProjectStatus(QString(), "DONE", done), QByteArray("Not in project"));
}

void TestRetrieval::rawFrameConversion_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("firstPixel"); // offset of pixel (0, 0); -1: refused
    QTest::addColumn<int>("rowBytes");
    // Plain frame: pixel (0, 0) is at offset 0 and rows are packed at 2464 bytes, the image width.
    QTest::newRow("5066000 bytes") << qint64(RawFrame::PlainSize) << qint64(0) << 2464;
    // Wide frame: rows are 2480 bytes, 16 more than the image width, and the image starts 11 such
    // rows in.
    QTest::newRow("5126160 bytes") << qint64(RawFrame::WideSize) << qint64(11 * 2480) << 2480;
    // Any other size is refused and leaves png empty.
    QTest::newRow("5000000 bytes") << qint64(5000000) << qint64(-1) << 0;
}

void TestRetrieval::rawFrameConversion()
{
    QFETCH(qint64, size);
    QFETCH(qint64, firstPixel);
    QFETCH(int, rowBytes);
    const std::string bytes = patternBytes(size);
    std::vector<unsigned char> png;
    // ToPng must succeed only for the sizes that the data rows accept.
    QCOMPARE(RawFrame::ToPng(bytes.data(), size, png), firstPixel >= 0);
    if (firstPixel < 0) {
        QVERIFY(png.empty());
        return;
    }
    const cv::Mat image = cv::imdecode(png, cv::IMREAD_UNCHANGED);
    QCOMPARE(image.type(), CV_8UC1);
    QCOMPARE(image.cols, 2464);
    QCOMPARE(image.rows, 2056);
    // Views the input bytes in place as 2056 rows of 2464 pixels, starting at firstPixel with
    // rowBytes between rows.
    const cv::Mat expected(2056, 2464, CV_8UC1, const_cast<char*>(bytes.data()) + firstPixel, size_t(rowBytes));
    // An infinity norm of zero means that no pixel differs.
    QCOMPARE(cv::norm(image, expected, cv::NORM_INF), 0.0);
    // Every .raw in the name becomes .png, not only the final one.
    QCOMPARE(RawFrame::PngName(QStringLiteral("img/a.raw.raw")), QStringLiteral("img/a.png.png"));
}

void TestRetrieval::archiveWriteFailureStops()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("images.zip"));
    // Room for a few vignettes, not for the frame.
    FileSizeLimit limit(64 * 1024);
    SequenceImageArchive archive(path, QStringLiteral("SEQ"), 6);
    QVERIFY(archive.Open());
    for (int i = 0; i < 3; ++i)
        QVERIFY(archive.Add(QStringLiteral("v%1.vig").arg(i), std::string(2000, char('a' + i))));
    // The raw frame is stored as f.png; Add still returns true, and the write failure is reported
    // through a trace.
    QVERIFY(archive.Add(QStringLiteral("f.raw"), randomBytes(RawFrame::PlainSize)));
    QTRY_COMPARE(tracedCount(QStringLiteral("Sequence SEQ Unable to write f.png")), 1);
    // Once a write failed, the sequence stops: nothing more is taken.
    QVERIFY(!archive.Add(QStringLiteral("v4.vig"), std::string(10, 'x')));
    QVERIFY(!archive.Finish());
    // Only the three vignettes count as stored.
    QCOMPARE(archive.Stored(), 3);
    QVERIFY(archive.Error().startsWith(QStringLiteral("Unable to write f.png")));
    // The error keeps the limit's own reason text, so the cause of the failed write stays in the
    // message.
    QVERIFY2(archive.Error().contains(FileSizeLimit::Reason()), qPrintable(archive.Error()));
}

void TestRetrieval::archiveCloseFailureFails()
{
    QTemporaryDir dir;
    const auto fill = [](SequenceImageArchive& archive) {
        QVERIFY(archive.Open());
        for (int i = 0; i < 3; ++i)
            QVERIFY(archive.Add(QStringLiteral("v%1.vig").arg(i), std::string(2000, char('a' + i))));
    };
    // The same entries written whole show where the directory starts: the
    // end record (22 bytes, no comment) holds its offset.
    SequenceImageArchive whole(dir.filePath(QStringLiteral("whole.zip")), QStringLiteral("SEQ"), 3);
    fill(whole);
    QVERIFY(whole.Finish());
    // The archive has no comment, so its last 22 bytes are the end-of-central-directory record.
    const QByteArray end = TestFiles::Read(dir.filePath(QStringLiteral("whole.zip"))).right(22);
    QVERIFY(end.startsWith("PK\x05\x06"));
    // Bytes 16 to 19 of that record hold the central directory's offset, little-endian.
    const quint32 directory = qFromLittleEndian<quint32>(end.constData() + 16);

    // The disk fills just past that point: every entry is stored, the close
    // fails, and so does the archive.
    FileSizeLimit limit(directory + 10);
    // Requires the limit to be in force; otherwise Finish would succeed and the test would prove
    // nothing.
    QVERIFY(limit.active);
    SequenceImageArchive archive(dir.filePath(QStringLiteral("images.zip")), QStringLiteral("SEQ"), 3);
    fill(archive);
    QVERIFY(!archive.Finish());
    // All three entries were written before the close failed.
    QCOMPARE(archive.Stored(), 3);
    QVERIFY2(archive.Error().startsWith(QStringLiteral("Unable to close the archive"))
                 && archive.Error().contains(FileSizeLimit::Reason()),
             qPrintable(archive.Error()));
}

void TestRetrieval::hostileSequenceNeverTouchesTheProject_data()
{
    QTest::addColumn<QByteArray>("name");
    // Names with dot segments or a backslash, plus a name that is missing from the list.
    QTest::newRow("..") << QByteArray("..");
    QTest::newRow("../..") << QByteArray("../..");
    QTest::newRow(".") << QByteArray(".");
    QTest::newRow("backslash") << QByteArray("..\\x");
    QTest::newRow("absent from the list") << QByteArray();
}

void TestRetrieval::hostileSequenceNeverTouchesTheProject()
{
    QFETCH(QByteArray, name);
    // The project sits one level inside hostile, so outside.txt lies where a single .. step out of
    // the project would lead.
    const QString p = QDir(QStringLiteral("hostile/project")).absolutePath();
    QDir().mkpath(p + "/raw");
    const QString sentinel = TestFiles::Write(QStringLiteral("hostile/project/sentinel.txt"), "keep me\n");
    const QString outside = TestFiles::Write(QStringLiteral("hostile/outside.txt"), "keep me too\n");
    // A list that reached the download without the parser's check.
    SdSequenceMap list;
    // An empty name leaves the list empty, and GONE is then looked up and not found.
    if (!name.isEmpty()) {
        SdSequenceInfo e;
        // The folder takes the name as it is, for example A/B/../ for the .. row.
        e.folder = "A/B/" + name + "/";
        e.dataFile = "x_data.txt";
        list.insert(name, e);
    }
    SdSequenceList::Replace(list);
    const QString sequence = name.isEmpty() ? QStringLiteral("GONE") : QString::fromUtf8(name);
    QVERIFY(!SequenceRetrieval::RetrieveSequence(p, sequence));
    QCOMPARE(TestFiles::Read(sentinel), QByteArray("keep me\n"));
    QCOMPARE(TestFiles::Read(outside), QByteArray("keep me too\n"));
    // The project holds exactly what the test made, with nothing created, renamed or removed.
    QCOMPARE(QDir(p).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({ "raw", "sentinel.txt" }));
    QCOMPARE(QDir(p + "/raw").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QMutexLocker lock(&g_SdSequencesMutex);
    // A failed retrieval leaves no transfer marked as current.
    QVERIFY(g_CurrentTransfer.isEmpty());
    // Unlocked before QTRY_COMPARE, which runs the event loop while it waits.
    lock.unlock();
    if (name.isEmpty())
        QTRY_COMPARE(tracedCount(QStringLiteral("Sequence GONE not available in seqlist")), 1);
    // Empties the shared list so that later tests start without it.
    SdSequenceList::Clear();
}

ZEM_TEST_MAIN(TestRetrieval)
#include "test_retrieval.moc"
