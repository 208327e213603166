#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SequenceHandler.h"
#include "project/SequenceRename.h"
#include "core/FileSync.h"
#include "core/QMobelApplication.h"
#include "core/ZipEntryWriter.h"
#include "core/ZipSource.h"
#include "project/modelPrjSeq.h"
#include "sampletools/DlgMergeSequence.h"
#include "sampletools/PaintingWait.h"
#include "sampletools/SequenceMerge.h"
#include "sampletools/SequenceMergeList.h"

#include "BoxCapture.h"
#include "HelperRun.h"
#include "KillPoint.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"
#include "ZipHeaders.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTableWidget>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <utility>

namespace {

using Tree = QMap<QString, QByteArray>; // relative path -> bytes ("<dir>" for a folder)

const QString kFixtures = QStringLiteral(ZEM_FIXTURES_DIR "/sequencemerge/");

QByteArray Fixture(const QString& sequence)
{
    return TestFiles::Read(kFixtures + sequence + QStringLiteral("_data.txt"));
}

// Every folder and file below root, hidden ones included.
Tree Snapshot(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        tree[rel] = it.fileInfo().isDir() ? QByteArray("<dir>") : TestFiles::Read(path);
    }
    return tree;
}

QList<QPair<QString, QByteArray>> Entries(const QString& zipPath)
{
    QList<QPair<QString, QByteArray>> entries;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = f.readAll();
        f.close(); // checks the CRC
        if (f.getZipError() != UNZ_OK)
            return {};
        entries.append({ zip.getCurrentFileName(), data });
    }
    return entries;
}

void WriteZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    ZipEntryWriter zip(path);
    QVERIFY(zip.Open());
    for (const auto& e : entries)
        QVERIFY(zip.Add(e.first, e.second.constData(), e.second.size()));
    QVERIFY(zip.Close());
}

struct StoredEntry {
    QString name;
    int method = -1;
    quint32 crc = 0;
    QDateTime time;
    QByteArray bytes; // as stored, not inflated
    bool operator==(const StoredEntry& o) const
    {
        return name == o.name && method == o.method && crc == o.crc && time == o.time && bytes == o.bytes;
    }
};

QList<StoredEntry> StoredEntries(const QString& zipPath)
{
    QList<StoredEntry> entries;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        StoredEntry e;
        QuaZipFileInfo64 info;
        QuaZipFile f(&zip);
        int level = 0;
        if (!zip.getCurrentFileInfo(&info) || !f.open(QIODevice::ReadOnly, &e.method, &level, true))
            return {};
        e.name = info.name;
        e.crc = info.crc;
        e.time = info.dateTime;
        e.bytes = f.readAll();
        entries.append(e);
    }
    return entries;
}

// An archive whose entries are written with the given method and level,
// as another program might have stored them, some time ago.
void WriteZipAs(const QString& path, const QList<QPair<QString, QByteArray>>& entries, int method, int level)
{
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdCreate));
    for (const auto& e : entries) {
        QuaZipFile f(&zip);
        QuaZipNewInfo info(e.first);
        info.dateTime = QDateTime(QDate(2021, 10, 31), QTime(2, 30, 12));
        QVERIFY(f.open(QIODevice::WriteOnly, info, nullptr, 0, method, level));
        QCOMPARE(f.write(e.second), qint64(e.second.size()));
        f.close();
        QCOMPARE(f.getZipError(), ZIP_OK);
    }
    zip.close();
    QCOMPARE(zip.getZipError(), ZIP_OK);
}

// An operator action that copies the entries of seqB's images.zip, in a
// process of its own (archive_copy_helper): ZIP Vignettes with a file still
// loose beside it ("zipvignettes"), or a merge of seqA and seqB into M
// ("merge").
HelperRun RunCopy(const QString& action, const QString& project)
{
    return RunHelper(ZEM_ARCHIVE_COPY_HELPER, action == "merge" ? QStringList { "merge", project, "M", "seqA", "seqB" }
                                                                : QStringList { "zipvignettes", project, "seqB" });
}

// Entries named prefix1.png ... with distinct content.
QList<QPair<QString, QByteArray>> Frames(const QString& prefix, int count)
{
    QList<QPair<QString, QByteArray>> frames;
    for (int i = 1; i <= count; ++i)
        frames.append({ QStringLiteral("img/%1%2.png").arg(prefix).arg(i),
                        QByteArray(3000 + i, char('a' + i)) + prefix.toLatin1() });
    return frames;
}

} // namespace

// Grouping of raw sequences into merge proposals, the merge of their folders
// with its checks and undo, and the dialog that drives both.
class TestSequenceMerge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void grouping_data();
    void grouping();
    void listedSequences();
    void groupOfRow();
    void mergeWritesFolder();
    void longDataFilesMergeWhole_data();
    void longDataFilesMergeWhole();
    void mergeFirstSourceWithoutArchive();
    void mergeCopiesEntriesAsStored();
    void mergedEntriesReadable_data();
    void mergedEntriesReadable();
    void damagedSourceRefusedAtNoCost_data();
    void damagedSourceRefusedAtNoCost();
    void largeEntryCopiedInSteps();
    void copiedNamesKeepTheirBytes_data();
    void copiedNamesKeepTheirBytes();
    void suffixedSourceAndSuffixRemoval();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void failuresUndoEverything();
    void mergeWhoseFolderIsRemovedFails_data();
    void mergeWhoseFolderIsRemovedFails();
    void suffixRemovalChecks();
    void cutMarkingIsFinishedOrUndone();
    void renameWhoseSecondNameIsTakenChangesNothing();
    void markingLeftForAnotherOpeningWhenANameIsTaken();
    void mergeCutAtAnyStepKeepsEverySequence();
    void waitPaints();
    void dialogAutomaticTab();
    void mergeAllEndsWithTheMergeUnderWayOnSigterm();
    void dialogManualTab();

private:
    // A project with seqA, seqB and seqC from the fixtures; seqB and seqC
    // get archives of 2 and 3 entries, seqA one of 3 unless withoutArchiveA.
    QString MakeProject(bool withoutArchiveA = false, const QList<TestProject::Sample>& samples = {});
    void AddFixtureSequence(const QString& project, const QString& name, const QString& fixture);
    QList<PrjSeqRow> Rows(const QString& project);
    SequenceMerge::Context Context(const QString& project);
    // What the dialog uses of the test's sequences page.
    DlgMergeSequence::Host PageHost();

    QTemporaryDir dir;
    std::unique_ptr<BoxCapture> boxes;
    modelPrjSeq page;
};

void TestSequenceMerge::initTestCase()
{
    if (!g_Project)
        g_Project = new Project(nullptr);
    DlgMergeSequence::SetHost(PageHost());
}

DlgMergeSequence::Host TestSequenceMerge::PageHost()
{
    DlgMergeSequence::Host host;
    host.pageRows = [this] {
        QList<PrjSeqRow> rows;
        for (int r = 0; r < page.rowCount(); ++r)
            rows << *page.Row(r);
        return rows;
    };
    host.reloadPage = [this] { page.Load(g_Project->path); };
    return host;
}

void TestSequenceMerge::init()
{
    boxes = std::make_unique<BoxCapture>();
}

void TestSequenceMerge::cleanup()
{
    if (g_DlgMergeSequence)
        g_DlgMergeSequence->hide();
    g_Project->Load(QString(), true);
    page.Load(QString());
    boxes.reset();
}

void TestSequenceMerge::AddFixtureSequence(const QString& project, const QString& name, const QString& fixture)
{
    TestProject::Touch(project + QStringLiteral("/raw/%1/%1_data.txt").arg(name), Fixture(fixture));
}

QString TestSequenceMerge::MakeProject(bool withoutArchiveA, const QList<TestProject::Sample>& samples)
{
    static int n = 0;
    const QString p = TestProject::Make(dir.path(), QStringLiteral("zem6_sn042_2024_m%1").arg(++n), samples);
    for (const char* s : { "seqA", "seqB", "seqC" })
        AddFixtureSequence(p, QLatin1String(s), QLatin1String(s));
    if (!withoutArchiveA)
        WriteZip(p + QStringLiteral("/raw/seqA/images.zip"), Frames(QStringLiteral("a"), 3));
    WriteZip(p + QStringLiteral("/raw/seqB/images.zip"), Frames(QStringLiteral("b"), 2));
    WriteZip(p + QStringLiteral("/raw/seqC/images.zip"), Frames(QStringLiteral("c"), 3));
    return p;
}

QList<PrjSeqRow> TestSequenceMerge::Rows(const QString& project)
{
    modelPrjSeq model;
    model.Load(project);
    QList<PrjSeqRow> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << *model.Row(r);
    return rows;
}

SequenceMerge::Context TestSequenceMerge::Context(const QString& project)
{
    g_Project->Load(project, true);
    return SequenceMerge::ContextOf(*g_Project, g_Worker);
}

void TestSequenceMerge::grouping_data()
{
    QTest::addColumn<QString>("maxGap");
    QTest::addColumn<QString>("maxCount");
    QTest::addColumn<bool>("ratioTicked");
    QTest::addColumn<QStringList>("proposals");
    QTest::addColumn<QString>("header");

    // seqA ends 10 s before seqB starts; seqC starts 25 s after seqB ends and
    // has another Appendices_ratio.
    QTest::newRow("gap 9") << "9" << "" << true << QStringList { "", "", "" } << "Lpm,Vig,Save,Ratio";
    QTest::newRow("gap 10 joins") << "10" << "" << true << QStringList { "seqA_Merged-002", "Merge", "" }
                                  << "Lpm,Vig,Save,Ratio";
    QTest::newRow("gap 30, ratio differs") << "30" << "" << true << QStringList { "seqA_Merged-002", "Merge", "" }
                                           << "Lpm,Vig,Save,Ratio";
    QTest::newRow("gap 30, ratio unticked") << "30" << "" << false
                                            << QStringList { "seqA_Merged-003", "Merge", "Merge" } << "Lpm,Vig,Save";
    QTest::newRow("group size 2") << "30" << "2" << false << QStringList { "seqA_Merged-002", "Merge", "" }
                                  << "Lpm,Vig,Save";
    QTest::newRow("group size not a number") << "30" << "x" << false
                                             << QStringList { "seqA_Merged-003", "Merge", "Merge" } << "Lpm,Vig,Save";
    QTest::newRow("gap not a number") << "abc" << "" << false << QStringList { "", "", "" } << "Lpm,Vig,Save";
}

void TestSequenceMerge::grouping()
{
    QFETCH(QString, maxGap);
    QFETCH(QString, maxCount);
    QFETCH(bool, ratioTicked);
    QFETCH(QStringList, proposals);
    QFETCH(QString, header);

    const QString p = MakeProject();
    Project project;
    project.path = p;
    SequenceMergeCriteria criteria;
    criteria.maxGap = maxGap;
    criteria.maxCount = maxCount;
    criteria.breakRatio = ratioTicked;
    SequenceMergeList list;
    SequenceMergeList::Map sequences;
    list.Build(Rows(p), &project, criteria, sequences);

    QCOMPARE(SequenceMergeList::ParamsHeader(criteria), header);
    QCOMPARE(list.table.size(), 3);
    QStringList got;
    for (const SequenceMergeRow& row : list.table)
        got << row.proposal;
    QCOMPARE(got, proposals);
    QCOMPARE(list.table[0].deltaT, QStringLiteral("  "));
    QCOMPARE(list.table[1].deltaT, QStringLiteral("10  "));
    QCOMPARE(list.table[2].deltaT, QStringLiteral("25  "));
    QCOMPARE(list.table[2].params, ratioTicked ? QStringLiteral("12,40,1,0.5") : QStringLiteral("12,40,1"));
    // Key times are UTC.
    QCOMPARE(sequences.at(QStringLiteral("seqA")).firstTime,
             QDateTime(QDate(2021, 6, 12), QTime(10, 0, 0), Qt::UTC));
    QCOMPARE(sequences.at(QStringLiteral("seqC")).lastTime, QDateTime(QDate(2021, 6, 12), QTime(10, 1, 10), Qt::UTC));
}

void TestSequenceMerge::listedSequences()
{
    const QString p = MakeProject();
    for (const char* s : { "seqA_Merged-002", "seqD_UsedForMerge", "Merged_E" })
        AddFixtureSequence(p, QLatin1String(s), QStringLiteral("seqC"));
    TestProject::AddSequence(p, "empty", { "empty_data.txt" }); // no record
    TestProject::AddSequence(p, "nodata", { "images.zip" });    // no data file
    Project project;
    project.path = p;

    SequenceMergeCriteria criteria;
    SequenceMergeList list;
    SequenceMergeList::Map sequences;
    const auto tableNames = [&list] {
        QStringList names;
        for (const SequenceMergeRow& row : list.table)
            names << row.name;
        return names;
    };
    list.Build(Rows(p), &project, criteria, sequences);
    QCOMPARE(list.available, QStringList({ "empty", "Merged_E", "seqA", "seqA_Merged-002", "seqB", "seqC",
                                           "seqD_UsedForMerge" }));
    QCOMPARE(tableNames(), QStringList({ "Merged_E", "seqA", "seqB", "seqC" }));

    criteria.hideUsed = false;
    list.Build(Rows(p), &project, criteria, sequences);
    QCOMPARE(tableNames(), QStringList({ "Merged_E", "seqA", "seqB", "seqC", "seqD_UsedForMerge" }));
    // seqD_UsedForMerge starts before seqC ends: an overlap joins.
    QCOMPARE(list.table[4].deltaT, QStringLiteral("-5  "));
    QCOMPARE(list.table[3].proposal, QStringLiteral("seqC_Merged-002"));
    QCOMPARE(list.table[4].proposal, QStringLiteral("Merge"));

    QCOMPARE(SequenceMergeList::WithoutMergeRows({ "A", "A_UsedForMerge", "A_Merged-002", "MergeB" }),
             QStringList({ "A", "MergeB" }));
    QCOMPARE(SequenceMergeList::MergedName("S1", 1000), QStringLiteral("S1_Merged-1000"));
}

void TestSequenceMerge::groupOfRow()
{
    SequenceMergeList::Map sequences;
    sequences[QStringLiteral("A")].mergeCount = 3;
    sequences[QStringLiteral("C")].mergeHead = QStringLiteral("A");
    sequences[QStringLiteral("B")].mergeHead = QStringLiteral("A");
    sequences[QStringLiteral("D")].mergeCount = 1;
    sequences[QStringLiteral("E")].mergeHead = QStringLiteral("Z");

    QString destination, title, text;
    QStringList sources;
    QVERIFY(SequenceMergeList::GroupOf(sequences, QStringLiteral("C"), &destination, &sources, &title, &text));
    QCOMPARE(destination, QStringLiteral("A_Merged-003"));
    QCOMPARE(sources, QStringList({ "A", "B", "C" }));
    QCOMPARE(SequenceMergeList::AllGroups(sequences).size(), 1);

    const auto refused = [&](const QString& row) {
        return SequenceMergeList::GroupOf(sequences, row, &destination, &sources, &title, &text)
            ? QString()
            : title + QLatin1Char('|') + text;
    };
    QCOMPARE(refused("D"), QStringLiteral("Not enougth sample|There's not enought sequence to merge"));
    QCOMPARE(refused("X"), QStringLiteral("Invalid sequence|Invalid sequence X"));
    QCOMPARE(refused("E"), QStringLiteral("Invalid sequence|Invalid Referenced sequence Z"));
}

void TestSequenceMerge::mergeWritesFolder()
{
    const QString p = MakeProject();
    const QString raw = p + QStringLiteral("/raw/");
    const SequenceMerge::Context context = Context(p);
    const QStringList sources { "seqA", "seqB", "seqC" };
    QCOMPARE(SequenceMerge::Refusal(context, "seqA_Merged-003", sources), QString());
    QString error;
    QVERIFY2(SequenceMerge::Write(p, "seqA_Merged-003", sources, &error), qPrintable(error));

    const QString dest = raw + QStringLiteral("seqA_Merged-003/");
    const QByteArray a = Fixture("seqA"), b = Fixture("seqB"), c = Fixture("seqC");
    const auto dataLines = [](const QByteArray& file) { return file.mid(file.indexOf("\r\n2021") + 2); };
    const auto confLines = [](const QByteArray& file) { return file.left(file.indexOf("\r\n2021") + 2); };
    // seqB ends without a line end: one is added before seqC's lines.
    QCOMPARE(TestFiles::Read(dest + "seqA_Merged-003_data.txt"), a + dataLines(b) + "\r\n" + dataLines(c));
    QCOMPARE(TestFiles::Read(dest + "Merge.log"),
             (raw + "seqA/seqA_data.txt used as base file by copy\n" + raw + "seqB/seqB_data.txt appended\n")
                     .toLatin1()
                 + confLines(b) + (raw + "seqC/seqC_data.txt appended\n").toLatin1() + confLines(c));

    QList<QPair<QString, QByteArray>> expected =
        Frames(QStringLiteral("a"), 3) + Frames(QStringLiteral("b"), 2) + Frames(QStringLiteral("c"), 3);
    QCOMPARE(Entries(dest + "images.zip"), expected);

    for (const char* s : { "seqA", "seqB", "seqC" }) {
        const QString used = QLatin1String(s) + SequenceMerge::UsedSuffix;
        QVERIFY2(!QFileInfo::exists(raw + QLatin1String(s)), s);
        QCOMPARE(TestFiles::Read(raw + used + "/" + used + "_data.txt"), Fixture(QLatin1String(s)));
    }
    QCOMPARE(Entries(raw + "seqB_UsedForMerge/images.zip"), Frames(QStringLiteral("b"), 2));
    // No folder of the work is left behind.
    QCOMPARE(QDir(raw).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({ "seqA_Merged-003", "seqA_UsedForMerge", "seqB_UsedForMerge", "seqC_UsedForMerge" }));
    // Made like its neighbours, not private as a temporary folder.
    QCOMPARE(QFileInfo(dest).permissions(), QFileInfo(raw).permissions());
    // The merged sequence reads like a downloaded one.
    SequenceHandler merged(QStringLiteral("seqA_Merged-003"), g_Project);
    QVERIFY(merged.ReadDataFile());
    QCOMPARE(int(merged.records.size()), 7);
}

void TestSequenceMerge::longDataFilesMergeWhole_data()
{
    // seqB's data file, what it adds to the merged data file (with the line
    // end given to its last line when it has none) and to the log.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("merged");
    QTest::addColumn<QByteArray>("logged");

    struct Source {
        QByteArray file, data, log;
        void Conf(const QByteArray& line)
        {
            file += line;
            log += line;
        }
        void Data(const QByteArray& line)
        {
            file += line;
            data += line;
        }
        // A data line whose line end closes at offset of the file.
        void DataTo(qint64 offset)
        {
            Data("20210612-100031-pad," + QByteArray(int(offset - file.size() - 22), '0') + "\r\n");
        }
    };
    const qint64 block = 1 << 20; // the merge's read block
    const QByteArray b = Fixture("seqB");
    const QByteArray conf = b.left(b.indexOf("\r\n2021") + 2);

    // Lines of every length across the blocks' edges, one longer than a
    // block, the last without a line end after one that ended in "\n".
    Source edges;
    edges.Conf(conf);
    for (int i = 0; edges.file.size() < 3 * block; ++i)
        edges.Data("20210612-1100" + QByteArray::number(10 + i % 50) + "-" + QByteArray::number(i) + ",1.5,3.5,1:"
                   + QByteArray(i % 300, char('0' + i % 10)) + (i == 5000 ? QByteArray(1536 * 1024, 'x') : QByteArray())
                   + (i % 3 ? "\r\n" : "\n"));
    edges.Data("20210612-115959-0,2.0,3.5,1:\n20210612-120000-last,2.0,3.5,1:64,3,120.5,0.25;");
    QTest::newRow("lines across blocks") << edges.file << edges.data + "\n" << edges.log;

    // A damaged file: one line of NULs over several blocks, no line end; it
    // gets that of seqA's last line.
    const QByteArray nuls(int(5 * block + 3), '\0');
    QTest::newRow("one line of several blocks") << nuls << nuls + "\r\n" << QByteArray();

    // Configuration lines whose first bytes lie across a block's edge, one of
    // them longer than a block; a "\r\n" cut by an edge.
    Source cut;
    cut.Conf(conf);
    cut.DataTo(block - 3);
    cut.Conf("HW_CONF," + QByteArray(int(2 * block + 100), 'h') + "\r\n");
    cut.DataTo(4 * block - 5);
    cut.Conf("ACQ_CONF,ACQ_STD,1\r\n");
    cut.DataTo(5 * block + 1);
    cut.Data("20210612-100040-005,3.00,3.5,1:64,5,120.5,0.25;");
    QTest::newRow("configuration lines across blocks") << cut.file << cut.data + "\r\n" << cut.log;

    // A block that ends one byte short of "ACQ_CONF": its last byte is only
    // read with the next block.
    Source shortOfWord;
    shortOfWord.Conf(conf);
    shortOfWord.DataTo(block - 7);
    shortOfWord.Conf("ACQ_CONF,ACQ_STD,1\r\n");
    shortOfWord.Data("20210612-100040-005,3.00,3.5,1:64,5,120.5,0.25;\r\n");
    QTest::newRow("configuration line 7 bytes before a block's edge")
        << shortOfWord.file << shortOfWord.data << shortOfWord.log;
}

void TestSequenceMerge::longDataFilesMergeWhole()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, merged);
    QFETCH(QByteArray, logged);
    const QString p = MakeProject();
    TestProject::Touch(p + "/raw/seqB/seqB_data.txt", file);
    QString error;
    QVERIFY2(SequenceMerge::Write(p, "M", { "seqA", "seqB", "seqC" }, &error), qPrintable(error));

    const QByteArray a = Fixture("seqA"), c = Fixture("seqC");
    const QByteArray cConf = c.left(c.indexOf("\r\n2021") + 2);
    QCOMPARE(TestFiles::Read(p + "/raw/M/M_data.txt"), a + merged + c.mid(cConf.size()));
    const QString raw = p + "/raw/";
    QCOMPARE(TestFiles::Read(p + "/raw/M/Merge.log"),
             (raw + "seqA/seqA_data.txt used as base file by copy\n" + raw + "seqB/seqB_data.txt appended\n")
                     .toLatin1()
                 + logged + (raw + "seqC/seqC_data.txt appended\n").toLatin1() + cConf);
}

void TestSequenceMerge::mergeFirstSourceWithoutArchive()
{
    const QString p = MakeProject(true);
    QString error;
    QVERIFY2(SequenceMerge::Write(p, "M", { "seqA", "seqB", "seqC" }, &error), qPrintable(error));
    QCOMPARE(Entries(p + "/raw/M/images.zip"), Frames(QStringLiteral("b"), 2) + Frames(QStringLiteral("c"), 3));

    // No source with an archive: no archive.
    const QString q = MakeProject(true);
    for (const char* s : { "seqB", "seqC" })
        QVERIFY(QFile::remove(q + QStringLiteral("/raw/%1/images.zip").arg(QLatin1String(s))));
    QVERIFY2(SequenceMerge::Write(q, "M", { "seqA", "seqB" }, &error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(q + "/raw/M/images.zip"));
    QVERIFY(QFileInfo::exists(q + "/raw/M/M_data.txt"));
}

void TestSequenceMerge::mergeCopiesEntriesAsStored()
{
    // Entries that the merge itself would have deflated otherwise: kept
    // uncompressed in one source, deflated at another level in the next.
    const QString p = MakeProject();
    const QString raw = p + QStringLiteral("/raw/");
    WriteZipAs(raw + "seqB/images.zip", Frames(QStringLiteral("b"), 2), 0, 0);
    WriteZipAs(raw + "seqC/images.zip", Frames(QStringLiteral("c"), 3), Z_DEFLATED, 1);
    const QList<StoredEntry> expected =
        StoredEntries(raw + "seqA/images.zip") + StoredEntries(raw + "seqB/images.zip")
        + StoredEntries(raw + "seqC/images.zip");
    QCOMPARE(expected.size(), 8);
    QCOMPARE(expected[3].method, 0);
    QString error;
    QVERIFY2(SequenceMerge::Write(p, "M", { "seqA", "seqB", "seqC" }, &error), qPrintable(error));
    QCOMPARE(StoredEntries(raw + "M/images.zip"), expected);
    // They still inflate to the frames, checksums included.
    QCOMPARE(Entries(raw + "M/images.zip"),
             Frames(QStringLiteral("a"), 3) + Frames(QStringLiteral("b"), 2) + Frames(QStringLiteral("c"), 3));
}

void TestSequenceMerge::mergedEntriesReadable_data()
{
    // Which sources have images, in archives of an older version: QuaZip
    // left their modes 0, which unzip applies (nobody may read what it
    // extracts). The first archive is copied whole, the others' entries
    // added to it; one holds a folder entry.
    QTest::addColumn<QStringList>("withImages");
    QTest::newRow("copied whole, entries added") << QStringList { "seqA", "seqB", "seqC" };
    QTest::newRow("one source has images") << QStringList { "seqB" };
}

void TestSequenceMerge::mergedEntriesReadable()
{
    QFETCH(QStringList, withImages);
    const QString p = MakeProject();
    const QString raw = p + QStringLiteral("/raw/");
    QList<StoredEntry> expected;
    for (const char* s : { "seqA", "seqB", "seqC" }) {
        const QString zip = raw + QLatin1String(s) + QStringLiteral("/images.zip");
        QVERIFY(QFile::remove(zip));
        if (!withImages.contains(QLatin1String(s)))
            continue;
        QList<QPair<QString, QByteArray>> entries = Frames(QLatin1String(s).right(1), 2);
        if (QLatin1String(s) == QLatin1String("seqB"))
            entries.prepend({ "img/", QByteArray() });
        WriteZipAs(zip, entries, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
        QVERIFY(!ZipHeaders::ModeFaults(TestFiles::Read(zip)).isEmpty());
        expected += StoredEntries(zip);
    }
    QString error;
    QVERIFY2(SequenceMerge::Write(p, "M", { "seqA", "seqB", "seqC" }, &error), qPrintable(error));
    const QString merged = raw + "M/images.zip";
    QCOMPARE(ZipHeaders::ModeFaults(TestFiles::Read(merged)), QString());
    // Their data, checksums and sizes as they were.
    QCOMPARE(StoredEntries(merged), expected);
    QCOMPARE(Entries(merged).size(), expected.size());
}

void TestSequenceMerge::damagedSourceRefusedAtNoCost_data()
{
    // An operator action that copies the entries of seqB's images.zip: ZIP
    // Vignettes with a file still loose beside it, or a merge whose later
    // source is seqB. The archive's first entry claims, in the directory, 1
    // or 2 GB more than the archive holds (bit 30 or 31 of its compressed
    // size flipped), or a byte of its data is flipped.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("damage");
    for (const char* action : { "zipvignettes", "merge" })
        for (const char* damage : { "size, bit 30", "size, bit 31", "data" })
            QTest::addRow("%s, %s", action, damage) << QString(action) << QString(damage);
}

void TestSequenceMerge::damagedSourceRefusedAtNoCost()
{
    QFETCH(QString, action);
    QFETCH(QString, damage);
    // seqB's archive: 6 frames of noise, stored (made once).
    static const QByteArray frames = [] {
        QTemporaryDir made;
        QList<QPair<QString, QByteArray>> entries;
        QByteArray frame(2 * 1024 * 1024, '\0');
        quint32 r = 5;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < frame.size(); j += 4) {
                r = r * 1103515245u + 12345u;
                std::memcpy(frame.data() + j, &r, 4);
            }
            entries.append({ QStringLiteral("img/b%1.png").arg(i), frame });
        }
        WriteZipAs(made.filePath("frames.zip"), entries, 0, 0);
        return TestFiles::Read(made.filePath("frames.zip"));
    }();
    const auto make = [this] {
        const QString p = MakeProject();
        TestProject::Touch(p + "/raw/seqB/images.zip", frames);
        TestProject::Touch(p + "/raw/seqB/img/loose.vig", "a vignette copied by hand");
        return p;
    };
    const auto run = [&action](const QString& p) { return RunCopy(action, p); };
    // The sound run of each action, measured once.
    static QMap<QString, HelperRun> soundRuns;
    if (!soundRuns.contains(action))
        soundRuns[action] = run(make());
    const HelperRun& sound = soundRuns[action];
    QVERIFY2(sound.peakKib > 0 && sound.lines.contains("result 1"), qPrintable(sound.lines.join('\n')));

    const QString p = make();
    const QString zip = p + "/raw/seqB/images.zip";
    QByteArray bytes = TestFiles::Read(zip);
    const qint64 at = damage == "data"
        ? ZipHeaders::Offset(bytes, ZipHeaders::Part::Local, 0) + 30 + 10 + 1024 * 1024
        : ZipHeaders::Offset(bytes, ZipHeaders::Part::Central, 0) + 23;
    bytes[int(at)] = char(bytes[int(at)] ^ (damage == "data" ? 0x10 : damage.endsWith("30") ? 0x40 : 0x80));
    TestProject::Touch(zip, bytes);
    const Tree before = Snapshot(p);
    const HelperRun damaged = run(p);
    const QString lines = damaged.lines.join('\n');
    QVERIFY2(damaged.peakKib > 0 && damaged.lines.contains("result 0"), qPrintable(lines));
    qInfo("peak memory: sound run %ld KiB, damaged %ld KiB", sound.peakKib, damaged.peakKib);
    QVERIFY2(damaged.peakKib < sound.peakKib + 8 * 1024,
             qPrintable(QString("%1 KiB against %2 KiB").arg(damaged.peakKib).arg(sound.peakKib)));
    const QString how = damage == "data" ? "the entry img/b0.png does not inflate to its size and checksum"
                                         : "the entry img/b0.png claims more bytes than the archive holds";
    if (action == "merge") {
        QVERIFY2(damaged.lines.contains("reason The merge into M failed: The images of seqB are damaged: " + how
                                        + ". Nothing was changed."),
                 qPrintable(lines));
    } else {
        QVERIFY2(damaged.lines.filter(QRegularExpression("^reason images\\.zip cannot be read: .*"
                                                         + QRegularExpression::escape(how + "; 1 loose file(s) not added")
                                                         + "$"))
                         .size() == 1,
                 qPrintable(lines));
        QVERIFY2(damaged.lines.filter(QRegularExpression("^0\\|.*seqB.*: " + QRegularExpression::escape(how) + "$"))
                         .size() == 1,
                 qPrintable(lines));
    }
    QCOMPARE(Snapshot(p), before);
}

void TestSequenceMerge::largeEntryCopiedInSteps()
{
    // 400 MiB of zeros, deflated to some 0.4 MB, in the archive of the
    // merge's later source: checked and copied in steps of a few MiB, it
    // costs what a merge of small archives does, not what it inflates to.
    const HelperRun sound = RunCopy("merge", MakeProject());
    QVERIFY2(sound.peakKib > 0 && sound.lines.contains("result 1"), qPrintable(sound.lines.join('\n')));
    const QString p = MakeProject();
    const quint64 size = 400ull * 1024 * 1024;
    TestProject::Touch(p + "/raw/seqB/images.zip", ZipHeaders::Build({ ZipHeaders::Zeros("img/zeros.raw", size) }));
    const HelperRun large = RunCopy("merge", p);
    QVERIFY2(large.peakKib > 0 && large.lines.contains("result 1"), qPrintable(large.lines.join('\n')));
    qInfo("peak memory: merge of small archives %ld KiB, with the 400 MiB entry %ld KiB", sound.peakKib,
          large.peakKib);
    QVERIFY2(large.peakKib < sound.peakKib + 32 * 1024,
             qPrintable(QString("%1 KiB against %2 KiB").arg(large.peakKib).arg(sound.peakKib)));
    ZipSource merged(p + "/raw/M/images.zip");
    QVERIFY2(merged.Open(), qPrintable(merged.Error()));
    QCOMPARE(merged.Names().last(), QString("img/zeros.raw"));
    QCOMPARE(merged.Entries().back().size, qint64(size));
}

void TestSequenceMerge::copiedNamesKeepTheirBytes_data()
{
    // seqB's images.zip as another program wrote it, its entries copied by
    // ZIP Vignettes or a merge: each name goes as it is stored, with its
    // UTF-8 flag, whatever its encoding (a Windows tool writes its code page
    // without the flag; two such names must not become one); a name that no
    // sound archive holds is refused, the source named as damaged.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("refused"); // empty: copied
    struct Row {
        const char* title;
        QList<QByteArray> names;
        int flags;
        QString refused;
    };
    const QList<Row> rows {
        { "two Windows names", { "img/caf\x82.txt", "img/caf\x8a.txt" }, 0, "" },
        { "a UTF-8 name, flagged", { "img/caf\xc3\xa9.txt" }, 0x0800, "" },
        { "a name of 30 000 bytes, not UTF-8", { "img/" + QByteArray(29996, '\xe9') }, 0, "" },
        { "a NUL byte in a name", { QByteArray("img/abc\0def.txt", 15) }, 0,
          "its directory record 1 has a NUL byte in its name" },
        { "an empty name", { QByteArray() }, 0, "its directory record 1 has an empty name" },
    };
    for (const char* action : { "zipvignettes", "merge" })
        for (const Row& row : rows)
            QTest::addRow("%s, %s", action, row.title) << QString(action) << row.names << row.flags << row.refused;
}

void TestSequenceMerge::copiedNamesKeepTheirBytes()
{
    QFETCH(QString, action);
    QFETCH(QList<QByteArray>, names);
    QFETCH(int, flags);
    QFETCH(QString, refused);
    const QString p = MakeProject();
    QList<ZipHeaders::Entry> entries;
    for (const QByteArray& name : names)
        entries << ZipHeaders::Deflated(name, "the image " + name.toHex(), quint16(flags));
    TestProject::Touch(p + "/raw/seqB/images.zip", ZipHeaders::Build(entries));
    TestProject::Touch(p + "/raw/seqB/img/loose.vig", "a vignette copied by hand");
    const Tree before = Snapshot(p);
    const HelperRun run = RunCopy(action, p);
    const QString lines = run.lines.join('\n');
    if (!refused.isEmpty()) {
        QVERIFY2(run.lines.contains("result 0"), qPrintable(lines));
        if (action == "merge")
            QVERIFY2(run.lines.contains("reason The merge into M failed: The images of seqB are damaged: " + refused
                                        + ". Nothing was changed."),
                     qPrintable(lines));
        else
            QVERIFY2(run.lines.filter(QRegularExpression("^0\\|.*seqB.*images\\.zip : "
                                                         + QRegularExpression::escape(refused) + "$"))
                             .size() == 1,
                     qPrintable(lines));
        QCOMPARE(Snapshot(p), before);
        return;
    }
    QVERIFY2(run.lines.contains("result 1"), qPrintable(lines));
    ZipSource copy(p + (action == "merge" ? "/raw/M/images.zip" : "/raw/seqB/images.zip"));
    QVERIFY2(copy.Open() && copy.Check(), qPrintable(copy.Error()));
    // ZIP Vignettes adds the loose file after the archive's entries, the
    // merge seqB's entries after seqA's.
    const std::vector<ZipSource::Entry>& all = copy.Entries();
    QCOMPARE(int(all.size()), names.size() + (action == "merge" ? 3 : 1));
    const int first = action == "merge" ? 3 : 0;
    for (int i = 0; i < names.size(); ++i) {
        const ZipSource::Entry& e = all[size_t(first + i)];
        QVERIFY2(e.rawName == names[i], e.rawName.toHex().constData());
        QCOMPARE(e.flags & 0x0800, flags);
    }
}

void TestSequenceMerge::suffixedSourceAndSuffixRemoval()
{
    // A sample cut from the suffixed source, which the merge does not rename.
    const QString p = MakeProject(false, { { { "profileid", "S1" }, { "filename", "seqX_UsedForMerge" } } });
    const QString raw = p + QStringLiteral("/raw/");
    AddFixtureSequence(p, "seqX_UsedForMerge", "seqB");
    const SequenceMerge::Context context = Context(p);
    const QByteArray table = TestFiles::Read(g_Project->GetMetaHeaderPath());
    QVERIFY(table.contains("seqX_UsedForMerge"));
    const QStringList sources { "seqA", "seqX_UsedForMerge" };
    QCOMPARE(SequenceMerge::Refusal(context, "seqA_Merged-002", sources), QString());
    QString error;
    QVERIFY2(SequenceMerge::Write(p, "seqA_Merged-002", sources, &error), qPrintable(error));
    QVERIFY(QFileInfo::exists(raw + "seqX_UsedForMerge/seqX_UsedForMerge_data.txt"));
    QVERIFY(QFileInfo::exists(raw + "seqA_UsedForMerge/seqA_UsedForMerge_data.txt"));
    QCOMPARE(TestFiles::Read(g_Project->GetMetaHeaderPath()), table); // S1 keeps its sequence

    // Taking the suffix off again; a name without it is left alone.
    QCOMPARE(SequenceMerge::RemoveUsedSuffix(context, { "seqA_UsedForMerge", "seqB" }), QStringList());
    QCOMPARE(TestFiles::Read(raw + "seqA/seqA_data.txt"), Fixture("seqA"));
    QVERIFY(!QFileInfo::exists(raw + "seqA_UsedForMerge"));
    QVERIFY(QFileInfo::exists(raw + "seqB/seqB_data.txt"));
}

void TestSequenceMerge::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("reason");

    const QStringList ab { "seqA", "seqB" };
    QTest::newRow("destination exists") << "seqC" << ab << "" << "The sequence seqC already exists";
    QTest::newRow("earlier merge of that name") << "seqA_Merged-002" << ab << "earlier"
                                                << "The sequence seqA_Merged-002 already exists";
    QTest::newRow("destination is a source") << "seqB" << ab << "" << "cannot take the name of one of its sources";
    QTest::newRow("source without data file") << "M" << QStringList { "seqA", "gone" } << "gone"
                                              << "The sequence gone has no data file gone_data.txt";
    QTest::newRow("source with samples") << "M" << ab << "samples" << "The sequence seqB has 2 sample(s)";
    QTest::newRow("source with one sample") << "M" << ab << "one sample" << "The sequence seqB has 1 sample(s)";
    QTest::newRow("marked folder exists") << "M" << ab << "used" << "a sequence of that name already exists";
    QTest::newRow("name leaves raw") << "../M" << ab << "" << "cannot be given to a sequence";
    QTest::newRow("one source") << "M" << QStringList { "seqA" } << "" << "At least two sequences";
}

void TestSequenceMerge::refusalsChangeNothing()
{
    QFETCH(QString, destination);
    QFETCH(QStringList, sources);
    QFETCH(QString, prepare);
    QFETCH(QString, reason);

    QList<TestProject::Sample> samples;
    if (prepare == "samples")
        samples = { { { "profileid", "S1" }, { "filename", "seqB" } }, { { "profileid", "S2" }, { "filename", "seqB" } } };
    if (prepare == "one sample")
        samples = { { { "profileid", "S1" }, { "filename", "seqB" } } };
    const QString p = MakeProject(false, samples);
    if (prepare == "earlier")
        AddFixtureSequence(p, "seqA_Merged-002", "seqA");
    if (prepare == "gone")
        TestProject::AddSequence(p, "gone", { "images.zip" });
    if (prepare == "used")
        TestProject::AddSequence(p, "seqB_UsedForMerge", { "notes.txt" });
    const Tree before = Snapshot(dir.path());

    // Through the dialog's merge, which shows the reason in a box.
    g_Project->Load(p, true);
    DlgMergeSequence::Show(nullptr);
    QVERIFY(!g_DlgMergeSequence->MergeSequences(destination, sources));
    QCOMPARE(boxes->titles(), QStringList { "Merge refused" });
    QVERIFY2(BoxCapture::textOf(boxes->shown[0]).contains(reason), qPrintable(BoxCapture::textOf(boxes->shown[0])));
    QCOMPARE(Snapshot(dir.path()), before);
}

void TestSequenceMerge::failuresUndoEverything()
{
    // A damaged archive of the last source: the data file and the first
    // archives are already written when it fails.
    const QString p = MakeProject();
    TestProject::Touch(p + "/raw/seqC/images.zip", "PK\x03\x04 not an archive");
    Tree before = Snapshot(dir.path());
    QString error;
    QVERIFY(!SequenceMerge::Write(p, "M", { "seqA", "seqB", "seqC" }, &error));
    QVERIFY2(error.contains("seqC") && error.contains("Nothing was changed"), qPrintable(error));
    QCOMPARE(Snapshot(dir.path()), before);

    // A truncated archive: the directory reads, its entries do not. The
    // first source's archive is copied whole, a later one's entries are
    // added one by one: both must be caught.
    for (const char* damaged : { "seqA", "seqB" }) {
        const QString q = MakeProject();
        const QString zip = q + QStringLiteral("/raw/%1/images.zip").arg(QLatin1String(damaged));
        QByteArray bytes = TestFiles::Read(zip);
        const int cut = bytes.indexOf("PK\x01\x02"); // start of the central directory
        bytes.replace(40, cut - 40, QByteArray(cut - 40, '\0'));
        TestProject::Touch(zip, bytes);
        before = Snapshot(dir.path());
        QVERIFY2(!SequenceMerge::Write(q, "M", { "seqA", "seqB" }, &error), damaged);
        QVERIFY2(error.contains(QLatin1String(damaged)), qPrintable(error));
        QCOMPARE(Snapshot(dir.path()), before);
    }

    // A mark that fails at the end (its name taken meanwhile): the sources
    // already marked get their names back and the merged folder goes.
    const QString r = MakeProject();
    TestProject::AddSequence(r, "seqC_UsedForMerge", { "notes.txt" });
    before = Snapshot(dir.path());
    QVERIFY(!SequenceMerge::Write(r, "M", { "seqA", "seqB", "seqC" }, &error));
    QVERIFY2(error.contains("seqC") && error.contains("Nothing was changed"), qPrintable(error));
    QCOMPARE(Snapshot(dir.path()), before);
}

void TestSequenceMerge::mergeWhoseFolderIsRemovedFails_data()
{
    QTest::addColumn<int>("step");
    QTest::newRow("as its files reach the disk") << int(FileSync::Step::File);
    QTest::newRow("just before it takes its name") << int(FileSync::Step::Rename);
}

void TestSequenceMerge::mergeWhoseFolderIsRemovedFails()
{
    // Another program takes the hidden folder the merge is built in for a
    // leftover (on a file system without locks, or from another computer)
    // once the data file, the log and the archive are written.
    QFETCH(int, step);
    const QString p = MakeProject();
    const QString raw = p + QStringLiteral("/raw");
    const Tree before = Snapshot(dir.path());
    bool removed = false;
    FileSync::SetObserver([&](FileSync::Step at, const QString& path, const QString&) {
        const QString below = QDir(raw).relativeFilePath(path);
        if (removed || int(at) != step || !below.startsWith('.'))
            return;
        const QString folder = raw + QLatin1Char('/') + below.section(QLatin1Char('/'), 0, 0);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/M_data.txt")));
        removed = QDir(folder).removeRecursively();
    });
    const auto unobserved = qScopeGuard([] { FileSync::SetObserver(nullptr); });
    QString error;
    QVERIFY(!SequenceMerge::Write(p, "M", { "seqA", "seqB" }, &error));
    QVERIFY(removed);
    QVERIFY2(error.contains("Nothing was changed"), qPrintable(error));
    QCOMPARE(Snapshot(dir.path()), before);
}

void TestSequenceMerge::suffixRemovalChecks()
{
    const QString p = MakeProject(false, { { { "profileid", "S1" }, { "filename", "seqB_UsedForMerge" } } });
    const QString raw = p + "/raw/";
    for (const char* s : { "seqA_UsedForMerge", "seqB_UsedForMerge" })
        AddFixtureSequence(p, QLatin1String(s), "seqA");
    const Tree before = Snapshot(dir.path());
    // seqA exists already; seqB_UsedForMerge has a sample.
    const QStringList refused =
        SequenceMerge::RemoveUsedSuffix(Context(p), { "seqA_UsedForMerge", "seqB_UsedForMerge" });
    QCOMPARE(refused.size(), 2);
    QVERIFY2(refused[0].contains("already exists"), qPrintable(refused[0]));
    QVERIFY2(refused[1].contains("1 sample(s)"), qPrintable(refused[1]));
    QCOMPARE(Snapshot(dir.path()), before);
}

void TestSequenceMerge::cutMarkingIsFinishedOrUndone()
{
    // Cut between a source's data file and its folder: the merge dialog
    // finishes the marking, or undoes it when the marked name is taken.
    const QString p = MakeProject();
    const QString raw = p + QStringLiteral("/raw/");
    g_Project->Load(p, true);
    QVERIFY(QFile::rename(raw + "seqB/seqB_data.txt", raw + "seqB/seqB_UsedForMerge_data.txt"));
    QVERIFY(QFile::rename(raw + "seqC/seqC_data.txt", raw + "seqC/seqC_UsedForMerge_data.txt"));
    TestProject::Touch(raw + "seqC_UsedForMerge/seqC_UsedForMerge_data.txt", "downloaded again\n");
    // Taking the suffix off, cut the same way.
    AddFixtureSequence(p, "seqD_UsedForMerge", "seqA");
    QVERIFY(QFile::rename(raw + "seqD_UsedForMerge/seqD_UsedForMerge_data.txt", raw + "seqD_UsedForMerge/seqD_data.txt"));
    // An operator's copy of a sequence is no rename of ours.
    TestProject::Touch(raw + "seqA_copy/seqA_data.txt", Fixture("seqA"));
    const Tree before = Snapshot(raw + "seqA_copy");

    page.Load(p);
    DlgMergeSequence::Show(nullptr);
    QCOMPARE(TestFiles::Read(raw + "seqB_UsedForMerge/seqB_UsedForMerge_data.txt"), Fixture("seqB"));
    QCOMPARE(Entries(raw + "seqB_UsedForMerge/images.zip"), Frames(QStringLiteral("b"), 2));
    QVERIFY(!QFileInfo::exists(raw + "seqB"));
    QCOMPARE(TestFiles::Read(raw + "seqC/seqC_data.txt"), Fixture("seqC"));
    QCOMPARE(TestFiles::Read(raw + "seqC_UsedForMerge/seqC_UsedForMerge_data.txt"), QByteArray("downloaded again\n"));
    QCOMPARE(TestFiles::Read(raw + "seqD/seqD_data.txt"), Fixture("seqA"));
    QCOMPARE(Snapshot(raw + "seqA_copy"), before);
    // The dialog lists them under the names they now have, and they merge again.
    const auto* left = g_DlgMergeSequence->findChild<QListWidget*>("LBGauche");
    QCOMPARE(left->findItems("seqB_UsedForMerge", Qt::MatchExactly).size(), 1);
    QCOMPARE(left->findItems("seqC", Qt::MatchExactly).size(), 1);
    QCOMPARE(SequenceMerge::Refusal(Context(p), "M", { "seqA", "seqB_UsedForMerge" }), QString());
}

void TestSequenceMerge::renameWhoseSecondNameIsTakenChangesNothing()
{
    // Another program takes the name of the second rename just before it:
    // the rename fails and the sequence is as it was, under its old name.
    const QString p = MakeProject();
    const QString raw = p + QStringLiteral("/raw/");
    int renames = 0;
    FileSync::SetObserver([&renames](FileSync::Step step, const QString&, const QString& to) {
        if (step == FileSync::Step::Rename && ++renames == 2)
            TestProject::Touch(to, "taken\n");
    });
    const auto noObserver = qScopeGuard([] { FileSync::SetObserver(nullptr); });
    Tree expected = Snapshot(raw);
    expected.insert("seqA_UsedForMerge", "taken\n");

    QString error;
    QVERIFY(!SequenceRename::Rename(raw, "seqA", "seqA_UsedForMerge", &error));
    QVERIFY2(error.contains("seqA"), qPrintable(error));
    QCOMPARE(Snapshot(raw), expected);
}

void TestSequenceMerge::markingLeftForAnotherOpeningWhenANameIsTaken()
{
    // A merge cut before it marked its sources, and a marked name that an
    // operator's folder took meanwhile: the opening marks the others and
    // keeps the marker, so that the next opening marks the last one.
    const QString p = MakeProject();
    const QString raw = p + QStringLiteral("/raw/");
    {
        KillPoint kill(raw + "seqA/seqA_UsedForMerge_data.txt");
        QString error;
        QVERIFY_EXCEPTION_THROWN(SequenceMerge::Write(p, "M", { "seqA", "seqB", "seqC" }, &error), KillPoint::Killed);
    }
    const QString marker = raw + "M/" + SequenceRename::MergeMarkingName();
    QVERIFY(QFileInfo::exists(marker));
    TestProject::AddSequence(p, "seqB_UsedForMerge", { "notes.txt" });

    g_Project->Load(p, true);
    QCOMPARE(TestFiles::Read(raw + "seqA_UsedForMerge/seqA_UsedForMerge_data.txt"), Fixture("seqA"));
    QCOMPARE(TestFiles::Read(raw + "seqC_UsedForMerge/seqC_UsedForMerge_data.txt"), Fixture("seqC"));
    QCOMPARE(TestFiles::Read(raw + "seqB/seqB_data.txt"), Fixture("seqB"));
    QCOMPARE(QDir(raw + "seqB_UsedForMerge").entryList(QDir::Files | QDir::Hidden), QStringList { "notes.txt" });
    QVERIFY(QFileInfo::exists(marker));

    QVERIFY(QDir(raw + "seqB_UsedForMerge").removeRecursively());
    g_Project->Load(p, true);
    QCOMPARE(TestFiles::Read(raw + "seqB_UsedForMerge/seqB_UsedForMerge_data.txt"), Fixture("seqB"));
    QVERIFY(!QFileInfo::exists(raw + "seqB"));
    QVERIFY(!QFileInfo::exists(marker));
}

void TestSequenceMerge::mergeCutAtAnyStepKeepsEverySequence()
{
    // Cut at any step of a merge, or of the suffix's removal, each source's
    // data file stands in a folder of its name once the project is opened
    // again: marked or not, never half. A merge whose folder took its name
    // has all its sources marked; one that did not, none. A suffix the
    // operator took off after a whole merge stays off.
    const QStringList sources { "seqA", "seqB", "seqC" };
    const auto run = [&sources](const QString& p, bool removal) {
        QString error;
        if (!removal)
            return SequenceMerge::Write(p, "M", sources, &error);
        SequenceMerge::Context context;
        context.projectPath = p;
        return SequenceMerge::RemoveUsedSuffix(context, { "seqA_UsedForMerge", "seqB_UsedForMerge" }).isEmpty();
    };
    for (const bool removal : { false, true }) {
        const auto prepare = [&] {
            const QString p = MakeProject();
            if (removal)
                [&] { QVERIFY(run(p, false)); }();
            return p;
        };
        int steps = 0;
        {
            const QString p = prepare();
            {
                KillPoint count;
                QVERIFY(run(p, removal));
                steps = count.Steps();
            }
            g_Project->Load(p, true);
            for (const QString& s : sources) {
                const bool used = !removal || s == QLatin1String("seqC");
                QVERIFY2(QFileInfo::exists(p + "/raw/" + (used ? s + SequenceMerge::UsedSuffix : s)), qPrintable(s));
            }
        }
        QVERIFY(steps > 0);
        for (int at = 0; at < steps; ++at) {
            const QString p = prepare();
            {
                KillPoint kill(at);
                QVERIFY_EXCEPTION_THROWN(run(p, removal), KillPoint::Killed);
            }
            g_Project->Load(p, true);
            const QString where = QStringLiteral("%1 cut at step %2 of %3: ")
                                      .arg(removal ? "removal" : "merge").arg(at).arg(steps);
            const QString raw = p + QStringLiteral("/raw/");
            for (const QString& folder : QDir(raw).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                QVERIFY2(QFileInfo::exists(raw + folder + "/" + folder + "_data.txt"), qPrintable(where + folder));
            for (const QString& s : sources) {
                const QString used = s + SequenceMerge::UsedSuffix;
                const bool plain = TestFiles::Read(raw + s + "/" + s + "_data.txt") == Fixture(s);
                const bool marked = TestFiles::Read(raw + used + "/" + used + "_data.txt") == Fixture(s);
                QVERIFY2(plain != marked, qPrintable(where + s));
                if (!removal)
                    QVERIFY2(marked == QFileInfo::exists(raw + "M"), qPrintable(where + s + " against M"));
            }
            QVERIFY2(!QFileInfo::exists(raw + "M/" + SequenceRename::MergeMarkingName()), qPrintable(where));
        }
    }
}

void TestSequenceMerge::waitPaints()
{
    // The work runs aside while this thread keeps handling its events
    // (timers, paints); the call returns once the work is done, also when
    // the work ends at once.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    std::atomic<bool> done { false };
    PaintingWait::Run([&] {
        QThread::msleep(200);
        done = true;
    });
    QVERIFY(done);
    QVERIFY(ticks > 3);
    PaintingWait::Run([] {});
}

void TestSequenceMerge::dialogAutomaticTab()
{
    const QString p = MakeProject();
    g_Project->Load(p, true);
    page.Load(p);
    DlgMergeSequence::Show(nullptr);
    DlgMergeSequence* dlg = g_DlgMergeSequence;
    QVERIFY(dlg && dlg->isVisible() && dlg->isModal());
    auto* table = dlg->findChild<QTableWidget*>("tbl");
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Lpm,Vig,Save,Ratio"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("seqA_Merged-002"));

    dlg->findChild<QPushButton*>("btMergeSequenceAuto")->click();
    QCOMPARE(boxes->titles(), QStringList { "No selection" });

    // A member's row merges its whole group; the page is reloaded, so the
    // manual list shows the new sequence and the sources' new names.
    table->setCurrentCell(1, 0);
    dlg->findChild<QPushButton*>("btMergeSequenceAuto")->click();
    QCOMPARE(boxes->titles(), QStringList { "No selection" });
    QVERIFY(QFileInfo::exists(p + "/raw/seqA_Merged-002/seqA_Merged-002_data.txt"));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("seqC"));
    const auto leftNames = [dlg] {
        QStringList names;
        for (int i = 0; i < dlg->findChild<QListWidget*>("LBGauche")->count(); ++i)
            names << dlg->findChild<QListWidget*>("LBGauche")->item(i)->text();
        return names;
    };
    QCOMPARE(leftNames(), QStringList({ "seqA_Merged-002", "seqA_UsedForMerge", "seqB_UsedForMerge", "seqC" }));
    QVERIFY(!g_MergeWaitLabel->isVisible());

    // Merge All with the ratio unticked: nothing left to group but seqC.
    dlg->findChild<QCheckBox*>("cbBreakAppratio")->setChecked(false);
    const Tree before = Snapshot(dir.path());
    dlg->findChild<QPushButton*>("btMergeAllSequenceAuto")->click();
    QCOMPARE(Snapshot(dir.path()), before);
    QCOMPARE(leftNames(), QStringList({ "seqA_Merged-002", "seqA_UsedForMerge", "seqB_UsedForMerge", "seqC" }));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Lpm,Vig,Save"));

    // Merge All on a project where the three make one group.
    const QString q = MakeProject();
    g_Project->Load(q, true);
    page.Load(q);
    dlg->findChild<QPushButton*>("btRefresh")->click();
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("seqA_Merged-003"));
    dlg->findChild<QPushButton*>("btMergeAllSequenceAuto")->click();
    QCOMPARE(QDir(q + "/raw").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({ "seqA_Merged-003", "seqA_UsedForMerge", "seqB_UsedForMerge", "seqC_UsedForMerge" }));
    QCOMPARE(boxes->titles(), QStringList { "No selection" });

    dlg->findChild<QPushButton*>("btcancelAuto")->click();
    QVERIFY(!dlg->isVisible());
}

void TestSequenceMerge::mergeAllEndsWithTheMergeUnderWayOnSigterm()
{
    // seqD follows seqC by 10 s with its settings: two groups.
    const QString p = MakeProject();
    QByteArray d = Fixture(QStringLiteral("seqC"));
    d.replace("20210612-100105-006", "20210612-100120-008").replace("20210612-100110-007", "20210612-100125-009");
    TestProject::Touch(p + QStringLiteral("/raw/seqD/seqD_data.txt"), d);
    WriteZip(p + QStringLiteral("/raw/seqD/images.zip"), Frames(QStringLiteral("d"), 2));
    g_Project->Load(p, true);
    page.Load(p);
    DlgMergeSequence::Show(nullptr);
    g_DlgMergeSequence->findChild<QCheckBox*>("cbBreakAppratio")->setChecked(true);
    g_DlgMergeSequence->findChild<QPushButton*>("btRefresh")->click();
    auto* table = g_DlgMergeSequence->findChild<QTableWidget*>("tbl");
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("seqA_Merged-002"));
    QCOMPARE(table->item(2, 3)->text(), QStringLiteral("seqC_Merged-002"));

    int taken = 0;
    {
        QObject watcher; // SIGTERM is the program's own while this lives
        QSemaphore taking;
        QMobelApplication::WatchTerminate(&watcher, [&taken, &taking] {
            ++taken;
            taking.release();
        });
        // The signal comes while the first merge writes, and its wait loop
        // takes it before the merge ends: no signal is left waiting when the
        // next group's turn comes.
        bool raised = false;
        FileSync::SetObserver([&raised, &taking](FileSync::Step, const QString&, const QString&) {
            if (QThread::currentThread() == qApp->thread() || std::exchange(raised, true))
                return;
            std::raise(SIGTERM);
            taking.tryAcquire(1, 10000);
        });
        const auto unobserved = qScopeGuard([] { FileSync::SetObserver(nullptr); });
        g_DlgMergeSequence->findChild<QPushButton*>("btMergeAllSequenceAuto")->click();
        QVERIFY(raised);
        QCOMPARE(taken, 1);
        QVERIFY(!QMobelApplication::TerminatePending());
    }
    // The merge under way ends whole; the next group is left as it was.
    QCOMPARE(QDir(p + "/raw").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({ "seqA_Merged-002", "seqA_UsedForMerge", "seqB_UsedForMerge", "seqC", "seqD" }));
    QVERIFY(boxes->shown.isEmpty());
}

void TestSequenceMerge::dialogManualTab()
{
    const QString p = MakeProject();
    g_Project->Load(p, true);
    page.Load(p);
    DlgMergeSequence::Show(nullptr);
    DlgMergeSequence* dlg = g_DlgMergeSequence;
    auto* left = dlg->findChild<QListWidget*>("LBGauche");
    auto* right = dlg->findChild<QListWidget*>("LBDroite");
    auto* name = dlg->findChild<QLineEdit*>("edMergedName");
    const auto move = [&](QListWidget* from, const QString& text, const char* button) {
        from->clearSelection();
        from->findItems(text, Qt::MatchExactly).first()->setSelected(true);
        dlg->findChild<QPushButton*>(button)->click();
    };

    dlg->findChild<QPushButton*>("btMergeSequence")->click();
    QCOMPARE(boxes->titles(), QStringList { "Sequences required" });

    move(left, "seqC", "btMoveToDroite");
    move(left, "seqA", "btMoveToDroite");
    QCOMPARE(name->text(), QStringLiteral("seqC_Merged-002"));
    move(right, "seqC", "pushButton_2");
    QCOMPARE(name->text(), QStringLiteral("seqA_Merged-001"));
    move(right, "seqA", "pushButton_2");
    QCOMPARE(name->text(), QString());
    move(left, "seqA", "btMoveToDroite");
    move(left, "seqC", "btMoveToDroite");
    QCOMPARE(name->text(), QStringLiteral("seqA_Merged-002"));

    dlg->findChild<QPushButton*>("btMergeSequence")->click();
    QCOMPARE(boxes->titles(), QStringList { "Sequences required" });
    QCOMPARE(right->count(), 0);
    QCOMPARE(TestFiles::Read(p + "/raw/seqA_Merged-002/seqA_Merged-002_data.txt"),
             Fixture("seqA") + Fixture("seqC").mid(Fixture("seqC").indexOf("\r\n2021") + 2));
    QVERIFY(!g_MergeWaitLabel->isVisible());

    // The page was reloaded: it and a refreshed list show the merged
    // sequence and the sources under their new names.
    QStringList pageNames;
    for (int r = 0; r < page.rowCount(); ++r)
        pageNames << page.Row(r)->sequence;
    QCOMPARE(pageNames, QStringList({ "seqA_Merged-002", "seqA_UsedForMerge", "seqB", "seqC_UsedForMerge" }));
    dlg->findChild<QPushButton*>("btRefreshList")->click();
    QVERIFY(left->findItems("seqA", Qt::MatchExactly).isEmpty());

    // A refused merge keeps the choice.
    move(left, "seqB", "btMoveToDroite");
    move(left, "seqA_UsedForMerge", "btMoveToDroite");
    name->setText("seqA_Merged-002");
    dlg->findChild<QPushButton*>("btMergeSequence")->click();
    QCOMPARE(boxes->titles().last(), QStringLiteral("Merge refused"));
    QVERIFY(BoxCapture::textOf(boxes->shown.last()).contains("seqA_Merged-002 already exists"));
    QCOMPARE(right->count(), 2);

    // The suffix comes off again; the dialog closes and the page reloads.
    right->clear();
    right->addItems({ "seqA_UsedForMerge", "seqB" });
    dlg->findChild<QPushButton*>("btRemove_UsedForMerge")->click();
    QVERIFY(!dlg->isVisible());
    QVERIFY(QFileInfo::exists(p + "/raw/seqA/seqA_data.txt"));
    QCOMPARE(page.rowCount(), 4);

    // The Merge rows leave the left list only.
    DlgMergeSequence::Show(nullptr);
    dlg->findChild<QPushButton*>("BtRemove_UsedForMergeFromList")->click();
    QStringList kept;
    for (int i = 0; i < left->count(); ++i)
        kept << left->item(i)->text();
    QCOMPARE(kept, QStringList({ "seqA", "seqB" }));
}

ZEM_TEST_MAIN(TestSequenceMerge)
#include "test_sequencemerge.moc"
