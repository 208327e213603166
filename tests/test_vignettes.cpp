/*
 * Tests the vignette work from end to end: VignetteSettings parsing,
 * SampleDataProcessor::ProcessImages and SequenceDataProcessor::ZipVignettes. ProcessImages turns
 * a sequence's images.zip (vignette stream records, instrument frame records and PNG frames) into
 * per-object PNG vignettes and a tab-separated object table inside the sample's archive.
 * ZipVignettes packs loose files of a sequence's sub-folders into its images.zip. The fixture
 * helpers build a project with TestProject and write source archives with VerifiedZip.
 * initTestCase must run first: it copies every trace message into a mutex-guarded list, which the
 * tests clear before a run and read after it to check warnings, errors and summaries.
 */
#include "core/MessageBoxSeam.h"
#include "mainwindow/FPrjSample.h"
#include "mainwindow/FPrjSeq.h"
#include "mainwindow/ProcessingTaskWiring.h"
#include "processing/SampleDataProcessor.h"
#include "processing/SequenceDataProcessor.h"
#include "processing/VignetteSettings.h"
#include "project/CThWorker.h"
#include "project/ProcessingTasks.h"
#include "project/ProjectCreation.h"
#include "core/VerifiedZip.h"
#include "core/WriteAside.h"

#include "core/PelTraceMgrDispatcher.h"
#include "BoxCapture.h"
#include "FileSizeLimit.h"
#include "HelperRun.h"
#include "KillPoint.h"
#include "ProjectSnapshot.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"
#include "ZipHeaders.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <opencv2/imgcodecs.hpp>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <atomic>
#include <optional>
#include <random>

// QtTest runs the private slots in declaration order, and each slot's _data slot supplies its rows
// first; initTestCase runs once before all of them.
class TestVignettes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scaleBar_data();
    void scaleBar();
    void settingsReadWholeInLatin1();
    void newProjectGetsTheShippedSettings();
    void processImagesOfEverySourceForm();
    void refusedSettingsKeepFormerArchive_data();
    void refusedSettingsKeepFormerArchive();
    void sampleWithoutImagesAndSettings();
    void equalSortKeysKeepTheirOrder();
    void failedWriteKeepsFormerArchive();
    void objectTableFailuresSayWhy_data();
    void objectTableFailuresSayWhy();
    void lyingEntrySizeCostsNoMemory();
    void sameArchiveOnAnyNumberOfThreads_data();
    void sameArchiveOnAnyNumberOfThreads();
    void cancelStopsTheRun_data();
    void cancelStopsTheRun();
    void zipVignettesRefusals();
    void zipVignettesArchiveCopyFailureChangesNothing_data();
    void zipVignettesArchiveCopyFailureChangesNothing();
    void zipVignettesPacksSubfolders();
    void zipVignettesAddsWhatIsStillLoose();
    void zipVignettesWriteFailureKeepsLooseFiles();
    void zipVignettesCutAtAnyStepIsFinishedByTheNextRun();
    void zipVignettesCutBeforeItsFolderRemovals();
    void fromThePages();

private:
    // Both helpers return the new project's folder; MakeManyFramesProject builds on MakeProject
    // and rewrites its source archive.
    static QString MakeProject(const QString& parent);
    static QString MakeManyFramesProject(const QString& parent);
};

void TestVignettes::scaleBar_data()
{
    // Each row pairs a scale bar text with whether IsValidScaleBar accepts it; a trailing line
    // end, a lone unit, an empty text and "2µm" are all refused.
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0.2") << "0.2" << true;
    QTest::newRow("2m") << "2m" << true;
    QTest::newRow("2 micro") << QString::fromUtf8("2µ") << true;
    QTest::newRow("0.5") << "0.5" << false;
    QTest::newRow("2 micro m") << QString::fromUtf8("2µm") << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("unit alone") << "m" << false;
    QTest::newRow("line end after it") << "1\n" << false;
}

void TestVignettes::scaleBar()
{
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QCOMPARE(VignetteSettings::IsValidScaleBar(value), valid);
}

void TestVignettes::settingsReadWholeInLatin1()
{
    // CR LF line ends, an [other] section whose gamma=9 must not be taken, the raw byte 0xB5 that
    // only Latin-1 reads as the micro sign, a gamma given twice and a quoted value holding a
    // comma.
    const QByteArray bytes = "[other]\r\ngamma=9\r\n[vignette]\r\ngamma=0.7\r\nscalebarsize_mm=2\xB5\r\ngamma=1.5\r\n"
                             "fontcolor=255,255,255\r\ncomment=\"a, b\"\r\n";
    VignetteSettings s;
    QVERIFY(s.Load(TestFiles::Write("compute_vignette.txt", bytes)));
    // The loaded object keeps the file's bytes unchanged, next to the parsed values.
    QCOMPARE(s.bytes, bytes);
    // Read as Latin-1, the single byte 0xB5 becomes U+00B5, so the value compares equal to the
    // UTF-8 literal "2µ" and passes as a scale bar.
    QCOMPARE(s.scaleBar, QString::fromUtf8("2µ"));
    QVERIFY(VignetteSettings::IsValidScaleBar(s.scaleBar));
    // A comma never splits a value; a missing key reads empty; of a key
    // given twice, the later value holds.
    QCOMPARE(s.values, QStringList({ "1.5", "", QString::fromUtf8("2µ"), "", "255,255,255", "", "", "" }));
    QCOMPARE(s.Value("comment"), QString("a, b"));
    // A file that does not exist makes Load return false.
    QVERIFY(!VignetteSettings().Load("missing.txt"));
}

void TestVignettes::newProjectGetsTheShippedSettings()
{
    // Project creation takes the template from the working folder; the data
    // folder as shipped stands in for it.
    QTemporaryDir parent;
    // The current folder is restored before the creation result is checked, so a failed creation
    // does not leave later tests running in the data folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(ZEM_DATA_DIR));
    QString error;
    const bool created = ProjectCreation::CreateTree(parent.path(), "zem6_sn000008lp_2021_tmpl", &error);
    QDir::setCurrent(before);
    QVERIFY2(created, qPrintable(error));

    VignetteSettings s;
    QVERIFY(s.Load(parent.path() + "/zem6_sn000008lp_2021_tmpl/config/compute_vignette.txt"));
    QVERIFY(VignetteSettings::IsValidScaleBar(s.scaleBar));
    // Every key of Keys() must have a non-empty value in the shipped template; a failure names the
    // key that is empty.
    for (int i = 0; i < VignetteSettings::Keys().size(); ++i)
        QVERIFY2(!s.values[i].isEmpty(), qPrintable(VignetteSettings::Keys()[i]));
}

// ---- fixture --------------------------------------------------------------
namespace {
// Parsed again by Project::ParseFolderName when the table's serial number column is checked.
const QString kFolder = QStringLiteral("zem6_sn000042lp_2021_vig");
const QString kSequence = QStringLiteral("20210612-101500");
const QString kSample = QStringLiteral("prof01");

// Keys of the fixture's image records, 0 to 9; the sample takes 1 to 8.
QByteArray key(int i)
{
    // For i = 1 this appends "11" and "-001" to the fixed prefix, so the record key ends in
    // "101511-001"; i stays below 10 so that the suffix keeps three digits.
    return QByteArray("20210612-1015") + QByteArray::number(10 + i) + "-00" + QByteArray::number(i);
}

// Little-endian 16-bit: 300 gives the bytes 0x2C then 0x01; values above 65535 lose their high
// bits.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// An 8-byte header (left, top, width, height) followed by the pixels row by row; a 30 x 20
// vignette gives 8 + 600 = 608 bytes.
QByteArray streamRecord(int left, int top, const cv::Mat& v)
{
    QByteArray r = le16(left) + le16(top) + le16(v.cols) + le16(v.rows);
    for (int y = 0; y < v.rows; ++y)
        r.append(reinterpret_cast<const char*>(v.ptr(y)), v.cols);
    return r;
}

// A dark vignette with one bright rectangle (value 200, threshold 50); an
// empty box gives a vignette with nothing above the threshold.
cv::Mat vignette(int cols, int rows, const cv::Rect& object, int value = 200)
{
    // Background 10 and object 200 sit on either side of the threshold of 50; cv::Rect() has area
    // 0, so no pixel is raised.
    cv::Mat v(rows, cols, CV_8UC1, cv::Scalar(10));
    if (object.area() > 0)
        v(object).setTo(value);
    return v;
}

// The encoded bytes are copied into the QByteArray, so the vector may go out of scope.
QByteArray png(const cv::Mat& image)
{
    std::vector<uchar> bytes;
    cv::imencode(".png", image, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// An instrument frame record of width x height, padded or cut to the 5,098,888
// bytes that mark the form.
QByteArray frameRecord(int width, int height, const cv::Mat& frame)
{
    // Four filler bytes and the two sizes make an 8-byte header; a 2480 x 2056 frame adds
    // 5,098,880 pixel bytes, exactly filling the 5,098,888.
    QByteArray r = QByteArray(4, 'h') + le16(width) + le16(height);
    for (int y = 0; y < frame.rows; ++y)
        r.append(reinterpret_cast<const char*>(frame.ptr(y)), frame.cols);
    // A frame whose pixels fall short of the marked size is extended to it, and a longer one is
    // cut.
    r.resize(5098888);
    return r;
}

cv::Mat frameWithObjects(int cols, int rows)
{
    // Background 5 stays below the threshold; the two kept rectangles give 8 x 6 = 48 and 10 x 12
    // = 120 pixels.
    cv::Mat f(rows, cols, CV_8UC1, cv::Scalar(5));
    f(cv::Rect(20, 30, 8, 6)).setTo(180);   // kept: 48 pixels
    f(cv::Rect(100, 80, 10, 12)).setTo(90); // kept: 120 pixels
    f(cv::Rect(60, 10, 3, 3)).setTo(250);   // too small for the minimum area (13)
    return f;
}

cv::Mat decoded(const QByteArray& bytes)
{
    // The Mat wraps the bytes without copying them; the const_cast only satisfies the constructor,
    // since imdecode just reads. IMREAD_UNCHANGED keeps one channel, which the CV_8UC1 checks rely
    // on.
    return cv::imdecode(cv::Mat(1, bytes.size(), CV_8UC1, const_cast<char*>(bytes.data())), cv::IMREAD_UNCHANGED);
}

// names keeps the archive's entry order; data maps each name to its bytes.
struct Entries {
    QStringList names;
    QMap<QString, QByteArray> data;
};

// An archive that does not open gives empty Entries, so a later name comparison fails instead of
// crashing.
Entries readZip(const QString& path)
{
    Entries e;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return e;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        f.open(QIODevice::ReadOnly);
        const QString name = zip.getCurrentFileName();
        e.names << name;
        e.data.insert(name, f.readAll());
    }
    return e;
}

QList<QByteArrayList> tableRows(const QByteArray& table)
{
    QList<QByteArrayList> rows;
    // The empty piece after the last LF is skipped; chopped(1) drops the CR before splitting on
    // tabs.
    for (const QByteArray& line : table.split('\n'))
        if (!line.isEmpty())
            rows << line.chopped(1).split('\t'); // each line ends in CR LF
    return rows;
}

// Guards g_traces: messages arrive on whatever thread emits them, because the collector is
// directly connected.
QMutex g_traceMutex;
QStringList g_traces;

QStringList traces()
{
    // Waits for the dispatcher to deliver what is already queued, so traces of a run that just
    // returned are in the list.
    PelTraceMgrDispatcher::Instance()->WaitIdle();
    QMutexLocker lock(&g_traceMutex);
    return g_traces;
}

void clearTraces()
{
    // Waiting first keeps late messages of an earlier run from landing in the cleared list.
    PelTraceMgrDispatcher::Instance()->WaitIdle();
    QMutexLocker lock(&g_traceMutex);
    g_traces.clear();
}

// The row that a task of the program's own work ends with, run by a worker
// of its own as the pages queue it.
QString rowOf(const QString& type, const QString& path, const QString& id)
{
    // The task runs on a CThWorker of its own; the wait ends when nothing is pending or busy, or
    // after 20 seconds, and the worker is stopped either way before its status is read.
    ProcessingTasks::Register(ProcessingTaskWiring::Work());
    CThWorker worker;
    worker.QueueTask(path, id, type);
    const bool ended = QTest::qWaitFor([&worker] { return worker.pendingCount == 0 && worker.busy == 0; }, 20000);
    worker.StopAndWait();
    // A task that did not end within the wait yields "still running", which no expected row
    // matches.
    return ended ? worker.StatusText() : QStringLiteral("still running");
}
}

void TestVignettes::initTestCase()
{
    // Each message is stored as "level|text"; the tests match 0| for errors, 1| for warnings and
    // 2| for the "Processed" summaries.
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this,
            [](PelTraceMgrMsgPtr m) {
                QMutexLocker lock(&g_traceMutex);
                g_traces << QStringLiteral("%1|%2").arg(m->level).arg(m->text);
            },
            Qt::DirectConnection);
}

// A project with one sample over records 1 to 8 of a ten-record sequence,
// whose images.zip holds every source form.
QString TestVignettes::MakeProject(const QString& parent)
{
    // The sample takes records 1 to 8; the comment with a tab and a degree sign comes back in the
    // table as Latin-1 with the tab turned into a blank.
    TestProject::Sample sample {
        { "profileid", kSample },          { "filename", kSequence },
        { "firstimage", "1" },             { "endimg", "8" },
        { "latitude", "43.51" },           { "longitude", "7.3167" },
        { "constantdepth", "12" },         { "cruise", "leg2" },
        { "comment", QString::fromUtf8("45°N\tnear the buoy") },
        { "volimage", "0.56" },            { "aa", "0.0032" },
        { "exp", "1.36" },                 { "pixelsize", "73" },
        { "sampletype", "P" },
    };
    const QString path = TestProject::Make(parent, kFolder, { sample });
    // Two configuration lines come first, then one line per record keyed by key(i).
    QByteArray data = "HW_CONF,ZEM6LP0042,0,ACQ_SUP,0,LU0007,1,150,250,,999,30436,2000,2,192.168.0.128,0,100,3,50,"
                      "1,1,73,0.65,20210505,202106141200,ops@example.org\n"
                      "ACQ_CONF,ACQ_SUP,1,1,10,1,0,0,1,0,100,0,4,1,0,10,0,1000,0,40,ops@example.org,0\n";
    // Record 2 gets "nan" as its depth field, so its frame rows show the sample's constant depth
    // of 12 instead.
    for (int i = 0; i < 10; ++i)
        data += key(i) + (i == 2 ? ",nan" : ",1.25") + ",3.5,1:64,3,120.5,0.25;81,1,98,0.1;\n";
    TestProject::Touch(path + "/raw/" + kSequence + "/" + kSequence + "_data.txt", data);

    const cv::Mat frame = frameWithObjects(200, 150);
    // One 20 x 20 object on a frame of the full marked size, so its table row gives left and top
    // 1000 and area 400.
    cv::Mat big = cv::Mat(2056, 2480, CV_8UC1, cv::Scalar(0));
    big(cv::Rect(1000, 1000, 20, 20)).setTo(255);
    // A sound first record, then six bytes where an 8-byte header should start, which the
    // processor traces as "Invalid header 1".
    QByteArray truncated = streamRecord(3, 4, vignette(30, 20, cv::Rect(10, 7, 10, 6)));
    truncated += le16(1) + le16(2) + le16(30); // a header cut after three fields
    // The second header declares 3 x 3 pixels (9 bytes) but only 4 follow: "Invalid header 2".
    QByteArray shortBlock = streamRecord(1, 1, vignette(30, 20, cv::Rect(10, 7, 10, 6)));
    shortBlock += le16(1) + le16(1) + le16(3) + le16(3) + QByteArray(4, '\x10');
    // 60000 x 60000 declares 3.6 billion pixel bytes where only 100 follow.
    const QByteArray huge = le16(0) + le16(0) + le16(60000) + le16(60000) + QByteArray(100, '\x10');

    // One source of each form, sound and damaged; the names with "../" and "/abs/" leave the
    // archive's folder and are not among the vignettes written.
    const QList<VerifiedZip::Entry> entries {
        { "readme.txt", "not an image" },
        // Three vignettes; the second has nothing above the threshold, the
        // third is of one grey level.
        { "img/" + key(1) + "_1.vig",
          streamRecord(11, 12, vignette(30, 20, cv::Rect(10, 7, 10, 6)))
              + streamRecord(13, 14, vignette(30, 20, cv::Rect()))
              + streamRecord(15, 16, vignette(24, 18, cv::Rect(8, 6, 7, 5), 255)) },
        { "img/" + key(2) + ".png", png(frame) },
        { "img/" + key(3) + ".vig", frameRecord(2480, 2056, big) },
        { "img/" + key(4) + ".vig", frameRecord(2000, 2000, big) },
        // A frame of one row: its object's vignette has no row left, which
        // the PNG encoder refuses with an exception.
        { "img/" + key(4) + "_b.png", png(vignette(100, 1, cv::Rect(10, 0, 20, 1))) },
        { "img/" + key(5) + ".vig", truncated },
        { "img/" + key(6) + ".vig", huge },
        { "img/" + key(7) + ".vig", shortBlock },
        { "img/" + key(8) + ".png", "not a png at all" },
        { "img/" + key(9) + ".vig", streamRecord(0, 0, vignette(30, 20, cv::Rect(10, 7, 10, 6))) }, // out of range
        { "../" + key(1) + "_2.vig", streamRecord(0, 0, vignette(30, 20, cv::Rect(10, 7, 10, 6))) },
        { "/abs/" + key(1) + "_3.vig", streamRecord(0, 0, vignette(30, 20, cv::Rect(10, 7, 10, 6))) },
    };
    QString error;
    // qFatal ends the whole run, since every later check rests on the fixture.
    if (!VerifiedZip::Write(path + "/raw/" + kSequence + "/images.zip", entries, &error))
        qFatal("%s", qPrintable(error));
    return path;
}

void TestVignettes::processImagesOfEverySourceForm()
{
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    // The processor copies this file into the archive and appends the sample's pixel size to it,
    // as checked below.
    TestProject::Touch(path + "/config/compute_vignette.txt",
                       "[vignette]\r\nscalebarsize_mm=2\xB5\r\ngamma=1\r\ninvert=N\r\nkeeporiginal=Y\r\n"
                       "fontcolor=255,255,255\r\nfontheight_px=12\r\nfooterheight_px=31\r\nscale=1");
    clearTraces();
    SampleDataProcessor processor(path, kSample);
    QVERIFY(processor.ProcessImages());

    const Entries zip = readZip(processor.imagesZipPath);
    const QString k = QString::fromLatin1(key(1));
    // Record 1's second vignette is dropped (nothing above the threshold), hence _1_1 and _1_3;
    // record 2 gives its two kept objects, record 3 its one, and records 5 and 7 keep the sound
    // vignette before their damaged part.
    const QStringList vignettes { "img/" + k + "_1_1.png", "img/" + k + "_1_3.png",
                                  "img/" + QString::fromLatin1(key(2)) + "_1.png",
                                  "img/" + QString::fromLatin1(key(2)) + "_2.png",
                                  "img/" + QString::fromLatin1(key(3)) + "_1.png",
                                  "img/" + QString::fromLatin1(key(5)) + "_1.png",
                                  "img/" + QString::fromLatin1(key(7)) + "_1.png" };
    // Settings copy first, vignettes in source order, table last.
    QStringList expected = QStringList { "compute_vignette.txt" } + vignettes;
    expected << "vindrel_" + kSample + ".tsv";
    QCOMPARE(zip.names, expected);
    // ModeFaults returns an empty text when the archive's entries carry no faulty mode fields.
    QCOMPARE(ZipHeaders::ModeFaults(TestFiles::Read(processor.imagesZipPath)), QString());
    // "Pixel_Size=73" comes from the sample's pixelsize field.
    QVERIFY(zip.data["compute_vignette.txt"].endsWith("scale=1\r\nPixel_Size=73"));
    // The stored vignette keeps the source's size (30 x 20) and single channel.
    const cv::Mat first = decoded(zip.data[vignettes[0]]);
    QCOMPARE(first.type(), CV_8UC1);
    QCOMPARE(first.size(), cv::Size(30, 20));

    const QList<QByteArrayList> rows = tableRows(zip.data["vindrel_" + kSample + ".tsv"]);
    // A header row, a type row and one row per vignette: 2 + 7 = 9 rows, each of 123 columns.
    QCOMPARE(rows.size(), 2 + vignettes.size());
    for (const QByteArrayList& r : rows)
        QCOMPARE(r.size(), 123);
    QCOMPARE(rows[0].mid(0, 3), QByteArrayList({ "img_file_name", "img_rank", "object_id" }));
    QCOMPARE(rows[0][11], QByteArray("object_area"));
    QCOMPARE(rows[0][76], QByteArray("object_skeleton_area"));
    QCOMPARE(rows[0][83], QByteArray("process_gamma"));
    QCOMPARE(rows[0].last(), QByteArray("sample_sampledatetime"));
    QCOMPARE(rows[1].mid(0, 12), QByteArrayList({ "[t]", "[f]", "[t]", "[t]", "[t]", "[t]", "[t]", "[t]", "[f]",
                                                  "[f]", "[f]", "[f]" }));
    // 70 of the 123 columns are typed "[f]"; the other 53 are "[t]".
    QCOMPARE(rows[1].count("[f]"), 3 + 1 + 66);

    const QByteArrayList& r = rows[2];
    QCOMPARE(r[0], vignettes[0].toLatin1());
    QCOMPARE(r[1], QByteArray("1"));
    QCOMPARE(r[2], key(1) + "_1_1");
    QCOMPARE(r[3], QByteArray("43.51"));
    // Date and time come from the record key: for key(1) the time column is the six digits after
    // the dash, "101511".
    QCOMPARE(r[5], QByteArray("20210612"));
    QCOMPARE(r[6], QByteArray("101511"));
    QCOMPARE(r[7], QByteArray("1.25"));
    // From the stream header (11, 12) and the 10 x 6 object: area 60.
    QCOMPARE(r.mid(9, 3), QByteArrayList({ "11", "12", "60" })); // left, top, area
    QCOMPARE(r[77], kSample.toLatin1());
    QCOMPARE(r[78], QByteArray("ZEM App 2 V2.4 : 2025-06-16"));
    QCOMPARE(r.mid(81, 2), QByteArrayList({ "1", "8" }));
    // The scale bar value is written back in Latin-1, the micro sign as the single byte 0xB5.
    QCOMPARE(r[85], QByteArray("2\xB5"));
    QCOMPARE(r[87], QByteArray("255,255,255"));
    QCOMPARE(r[92], Project::ParseFolderName(kFolder).sn.toLatin1());
    QCOMPARE(r.mid(93, 10), QByteArrayList({ "0.56", "0.0032", "1.36", "73", "3", "50", "100", "4", "1", "zem6" }));
    QCOMPARE(r[104], kSequence.toLatin1());
    QCOMPARE(r[105], QByteArray("leg2"));
    // 0xB0 is the Latin-1 degree sign.
    QCOMPARE(r[116], QByteArray("45\xB0N near the buoy")); // Latin-1, the tab a blank
    // A flat particle: skewness and kurtosis are not numbers, written plainly.
    QCOMPARE(rows[3][0], vignettes[1].toLatin1());
    QCOMPARE(rows[3][31], QByteArray("nan"));
    QCOMPARE(rows[3][32], QByteArray("nan"));
    // Frames: positions of the objects' boxes, a NaN pressure gives the
    // constant depth.
    QCOMPARE(rows[4].mid(7, 4), QByteArrayList({ "12", "12", "100", "80" }));
    // The frame's second object is the 48-pixel one at (20, 30); the 9-pixel one stays out.
    QCOMPARE(rows[5].mid(9, 2), QByteArrayList({ "20", "30" }));
    QCOMPARE(rows[6].mid(9, 3), QByteArrayList({ "1000", "1000", "400" }));

    const QStringList t = traces();
    const QString name = QStringLiteral("img/%1.vig");
    // Each damaged source leaves its own warning, which must be found whole in the trace list.
    for (const QString& warning :
         { name.arg(QString::fromLatin1(key(4))) + " invalid image size in Process1File/Big vig",
           name.arg(QString::fromLatin1(key(5))) + " Invalid header 1",
           name.arg(QString::fromLatin1(key(6))) + " Invalid header 2",
           name.arg(QString::fromLatin1(key(7))) + " Invalid header 2",
           "img/" + QString::fromLatin1(key(8)) + ".png unable to decode the image" })
        QVERIFY2(t.contains("1|" + warning), qPrintable(warning + "\n" + t.join('\n')));
    // The one-row frame's object yields a vignette with no rows; the encoder's exception is caught
    // and traced once.
    QCOMPARE(t.filter(QRegularExpression("^1\\|img/" + QString::fromLatin1(key(4)) + "_b.png Exception : ")).size(), 1);
    // Exactly two traces contain "skipped".
    QCOMPARE(t.filter("skipped").size(), 2);
    // One summary of nine input files, with times that vary and are matched only by form.
    QCOMPARE(t.filter(QRegularExpression("^2\\|Processed 9 input files in \\d+ms, avg [0-9.]+ms/image$")).size(), 1);
}

namespace {
// Hidden files count too; paths are relative to dir and sorted, so comparisons don't depend on
// listing order.
QStringList filesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size() + 1);
    out.sort();
    return out;
}

void rewriteSourceZip(const QString& path, const QList<VerifiedZip::Entry>& entries)
{
    // The fixture's archive is removed before the given entries are written in its place.
    const QString zip = path + "/raw/" + kSequence + "/images.zip";
    QFile::remove(zip);
    QString error;
    if (!VerifiedZip::Write(zip, entries, &error))
        qFatal("%s", qPrintable(error));
}
}

void TestVignettes::refusedSettingsKeepFormerArchive_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("shown");
    // The second column is how the value appears in the error trace; a missing key appears as
    // empty.
    QTest::newRow("0.5") << QByteArray("[vignette]\nscalebarsize_mm=0.5\n") << "0.5";
    QTest::newRow("2 micro m") << QByteArray("[vignette]\nscalebarsize_mm=2\xB5m\n") << QString::fromUtf8("2µm");
    QTest::newRow("missing") << QByteArray("[vignette]\ngamma=1\n") << "";
}

void TestVignettes::refusedSettingsKeepFormerArchive()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, shown);
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    TestProject::Touch(path + "/config/compute_vignette.txt", settings);
    SampleDataProcessor processor(path, kSample);
    // A placeholder that must survive byte for byte when the settings are refused.
    TestProject::Touch(processor.imagesZipPath, "former archive");
    clearTraces();
    QVERIFY(!processor.ProcessImages());
    QCOMPARE(TestFiles::Read(processor.imagesZipPath), QByteArray("former archive"));
    // The refusal is traced at level 0 and names the refused value.
    QVERIFY(traces().contains("0|SampleDataProcessor::ProcessImages Invalid scalebarsize_mm value " + shown));
}

void TestVignettes::sampleWithoutImagesAndSettings()
{
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    // No image among the sources, and MakeProject writes no compute_vignette.txt.
    rewriteSourceZip(path, { { "readme.txt", "no image here" } });
    SampleDataProcessor processor(path, kSample);
    clearTraces();
    QVERIFY(processor.ProcessImages());
    const Entries zip = readZip(processor.imagesZipPath);
    // Without a settings file no settings copy enters the archive; the table alone does.
    QCOMPARE(zip.names, QStringList { "vindrel_" + kSample + ".tsv" });
    const QList<QByteArrayList> rows = tableRows(zip.data.first());
    QCOMPARE(rows.size(), 2);
    // Eight columns fewer than with settings (115 against 123), and column 83 holds acq_id where
    // process_gamma stood.
    QCOMPARE(rows[0].size(), 115);
    QCOMPARE(rows[1].size(), 115);
    QCOMPARE(rows[0][83], QByteArray("acq_id"));
    // With no input file the average time is written as -1.
    QCOMPARE(traces().filter(QRegularExpression("^2\\|Processed 0 input files in \\d+ms, avg -1ms/image$")).size(), 1);
}

void TestVignettes::equalSortKeysKeepTheirOrder()
{
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    const QByteArray record = streamRecord(0, 0, vignette(30, 20, cv::Rect(10, 7, 10, 6)));
    const QString k = QString::fromLatin1(key(3));
    // Two sources share key(3) under b/ and a/, and key(2) comes last in the archive; the output
    // puts key(2) first yet keeps b/ before a/, and a second run on the same processor gives the
    // same order.
    rewriteSourceZip(path, { { "b/" + k + ".vig", record }, { "c/" + QString::fromLatin1(key(2)) + ".vig", record },
                             { "a/" + k + ".vig", record } });
    SampleDataProcessor processor(path, kSample);
    for (int run = 0; run < 2; ++run) {
        QVERIFY(processor.ProcessImages());
        QCOMPARE(readZip(processor.imagesZipPath).names,
                 QStringList({ "c/" + QString::fromLatin1(key(2)) + "_1.png", "b/" + k + "_1.png", "a/" + k + "_1.png",
                               "vindrel_" + kSample + ".tsv" }));
    }
}

void TestVignettes::failedWriteKeepsFormerArchive()
{
    // Vignettes of noise below the threshold around their object: each PNG
    // takes some 27 KB, so the second one meets the file size limit.
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    QByteArray stream;
    // Noise from 0 to 39 stays below the threshold of 50, so each record holds one 12 x 10 object
    // yet compresses poorly.
    for (int i = 0; i < 3; ++i) {
        cv::Mat v(200, 200, CV_8UC1);
        cv::randu(v, 0, 40);
        v(cv::Rect(90, 90, 12, 10)).setTo(200);
        stream += streamRecord(i, i, v);
    }
    rewriteSourceZip(path, { { "img/" + QString::fromLatin1(key(1)) + ".vig", stream } });
    SampleDataProcessor processor(path, kSample);
    TestProject::Touch(processor.imagesZipPath, "former archive");
    const QStringList before = filesBelow(path);
    clearTraces();
    {
        // The limit holds only inside this block; leaving it restores the former limit for the
        // runs below.
        FileSizeLimit limit(40000);
        QVERIFY(!processor.ProcessImages());
    }
    QCOMPARE(TestFiles::Read(processor.imagesZipPath), QByteArray("former archive"));
    // Neither the new archive nor any temporary file is left behind after the failure.
    QCOMPARE(filesBelow(path), before);
    const QStringList failed = traces().filter(QRegularExpression("^0\\|SampleDataProcessor::ProcessImages Unable to write "));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains(FileSizeLimit::Reason()), qPrintable(failed[0]));
    // The reason the trace gives is the one the task's row ends with.
    QCOMPARE(failed[0], "0|SampleDataProcessor::ProcessImages " + processor.error);
    {
        // Its temporary archive has a name of its own.
        FileSizeLimit limit(40000);
        // The run through a worker must fail on the same limit, and its row must end with the
        // limit's reason.
        const QString row = rowOf("Images", path, kSample);
        QVERIFY2(row.startsWith("Error : Images " + kSample + " failed : Unable to write ")
                     && row.endsWith(": " + FileSizeLimit::Reason()),
                 qPrintable(row));
    }
    QCOMPARE(filesBelow(path), before);
    // Without the limit the same run completes.
    QVERIFY(processor.ProcessImages());
    QCOMPARE(readZip(processor.imagesZipPath).names.size(), 4);
}

void TestVignettes::objectTableFailuresSayWhy_data()
{
    // True: the size limit cuts the table's file; false: TMPDIR names a file, so no temporary file
    // can be made in it.
    QTest::addColumn<bool>("fullDisk"); // else the temporary folder is a file
    QTest::newRow("table cut by a full disk") << true;
    QTest::newRow("temporary folder is a file") << false;
}

void TestVignettes::objectTableFailuresSayWhy()
{
    QFETCH(bool, fullDisk);
    // Small vignettes, each a long table line: the table is the largest file.
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    QByteArray stream;
    // 80 small vignettes make 80 long table lines.
    for (int i = 0; i < 80; ++i)
        stream += streamRecord(i, i, vignette(24, 18, cv::Rect(8, 6, 7, 5)));
    rewriteSourceZip(path, { { "img/" + QString::fromLatin1(key(1)) + ".vig", stream } });
    SampleDataProcessor processor(path, kSample);
    QVERIFY(processor.ProcessImages());
    const qint64 table = readZip(processor.imagesZipPath).data.value("vindrel_" + kSample + ".tsv").size();
    const qint64 archive = QFileInfo(processor.imagesZipPath).size();
    // The table compresses well, so its stored size exceeds the whole archive's.
    QVERIFY(archive < table);

    TestProject::Touch(processor.imagesZipPath, "former archive");
    const QStringList before = filesBelow(path);
    clearTraces();
    QString reason;
    bool processed = true;
    if (fullDisk) {
        // Because archive < table, the midpoint lies below the table's size but above a whole
        // archive's: writing the table alone hits the limit.
        FileSizeLimit limit { rlim_t((archive + table) / 2) };
        // A limit that did not take effect would make this row prove nothing.
        QVERIFY(limit.active);
        processed = processor.ProcessImages();
        reason = FileSizeLimit::Reason();
    } else {
        const QByteArray tmp = qgetenv("TMPDIR");
        const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        // TMPDIR is pointed at a plain file and restored, or unset, right after the run, so later
        // tests are not affected.
        qputenv("TMPDIR", QFile::encodeName(TestFiles::Write(parent.filePath("not a folder"), "x")));
        processed = processor.ProcessImages();
        hadTmp ? qputenv("TMPDIR", tmp) : qunsetenv("TMPDIR");
        // ENOTDIR is the error for a path through something that is not a folder; its text is what
        // the trace must end with.
        reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    }
    QVERIFY(!processed);
    QCOMPARE(TestFiles::Read(processor.imagesZipPath), QByteArray("former archive"));
    QCOMPARE(filesBelow(path), before);
    // The trace names the table and says why.
    const QStringList failed = traces().filter(QRegularExpression("^0\\|"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains("the object table vindrel_" + kSample + ".tsv") && failed[0].endsWith(": " + reason),
             qPrintable(failed[0]));
}

namespace {
// A one-entry archive, stored, whose size fields (local header and central
// directory alike) claim usize bytes while the entry holds only data.
QByteArray archiveClaiming(const QByteArray& name, const QByteArray& data, quint32 usize)
{
    // The stored entry's data stays as given; only the size field is overwritten, and Build writes
    // that size into both the local header and the central directory.
    ZipHeaders::Entry entry = ZipHeaders::Stored(name, data);
    entry.size = usize;
    return ZipHeaders::Build({ entry });
}

// The vignette processing of the sample in a process of its own: its traces
// and the peak memory of the whole process.
HelperRun processInChild(const QString& path)
{
    // A separate process, so its peak memory holds nothing of this test's own allocations.
    return RunHelper(QStringLiteral(ZEM_PROCESS_IMAGES_HELPER), { path, kSample });
}
}

void TestVignettes::lyingEntrySizeCostsNoMemory()
{
    // A vignette record of 65535 x 65535 in an entry whose directory claims
    // 0xFFFFFF00 bytes: only 64 pixel bytes are there. The record is refused
    // as short, and the run costs what a sound one does, not the 4 GB the
    // header asks for.
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    const QString zip = path + "/raw/" + kSequence + "/images.zip";
    const QByteArray name = "img/" + key(1) + ".vig";
    rewriteSourceZip(path, { { name, streamRecord(0, 0, vignette(30, 20, cv::Rect(10, 7, 10, 6))) } });
    // The baseline: a sound stream record in a sound archive, run in a child process.
    const HelperRun sound = processInChild(path);
    QVERIFY2(sound.peakKib > 0, qPrintable(sound.lines.join('\n')));
    QVERIFY(sound.lines.contains("result 1"));

    // Header 65535 x 65535 needs about 4.29 billion pixel bytes; 8 header and 64 pixel bytes are
    // present, and the directory claims 0xFFFFFF00 = 4,294,967,040 bytes.
    const QByteArray damaged = archiveClaiming(
        name, le16(0) + le16(0) + le16(65535) + le16(65535) + QByteArray(64, '\x10'), 0xFFFFFF00u);
    // 72 bytes of data plus the headers ZipHeaders builds for a one-entry archive.
    QCOMPARE(damaged.size(), 224);
    QFile::remove(zip);
    TestProject::Touch(zip, damaged);
    const HelperRun lying = processInChild(path);
    QVERIFY2(lying.peakKib > 0, qPrintable(lying.lines.join('\n')));
    QVERIFY(lying.lines.contains("result 1"));
    QVERIFY2(lying.lines.contains("1|" + QString::fromLatin1(name) + " Invalid header 2"),
             qPrintable(lying.lines.join('\n')));
    qInfo("peak memory: sound run %ld KiB, lying entry %ld KiB", sound.peakKib, lying.peakKib);
    // The run may exceed the sound run by at most 64 * 1024 KiB = 64 MiB, far below what the
    // claimed size would take.
    QVERIFY2(lying.peakKib < sound.peakKib + 64 * 1024,
             qPrintable(QString("%1 KiB against %2 KiB").arg(lying.peakKib).arg(sound.peakKib)));
}

// The fixture's sources and, between them, 16 more frames with objects (two
// for each record of the sample), so that more frames than a few per thread
// wait; the settings are read.
QString TestVignettes::MakeManyFramesProject(const QString& parent)
{
    const QString path = MakeProject(parent);
    // A valid scale bar, so the settings copy is one of the archive's entries.
    TestProject::Touch(path + "/config/compute_vignette.txt", "[vignette]\r\nscalebarsize_mm=1\r\n");
    const Entries fixture = readZip(path + "/raw/" + kSequence + "/images.zip");
    QList<VerifiedZip::Entry> entries;
    // The fixture's entries are copied in their archive order, so the new archive keeps them
    // first.
    for (const QString& name : fixture.names)
        entries.append({ name, fixture.data[name] });
    for (int i = 1; i <= 8; ++i)
        for (int j = 0; j < 2; ++j) {
            // Each frame gets its own size, and the added rectangle, of at least 13 x 9 = 117
            // pixels, is kept beside the two of frameWithObjects.
            cv::Mat frame = frameWithObjects(220 + 10 * i, 160 + 7 * j);
            frame(cv::Rect(150 + i, 100 + j, 12 + i, 9 + j)).setTo(120 + 10 * i);
            entries.append({ QString("img/%1_f%2.png").arg(QString::fromLatin1(key(i))).arg(j), png(frame) });
        }
    rewriteSourceZip(path, entries);
    return path;
}

using ProjectSnapshot::WithoutRunTime;

void TestVignettes::sameArchiveOnAnyNumberOfThreads_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("2 threads") << 2;
    QTest::newRow("3 threads") << 3;
    QTest::newRow("8 threads") << 8;
    QTest::newRow("one per core") << 0;
}

void TestVignettes::sameArchiveOnAnyNumberOfThreads()
{
    // Frames measured on several threads are written as one thread writes
    // them: the same entries in the same order with the same bytes, the same
    // table, and the same Warnings in the same order for the entries that
    // fail between good ones.
    QFETCH(int, threads);
    QTemporaryDir parent;
    const QString path = MakeManyFramesProject(parent.path());
    // What a run leaves: archive entries, level-1 traces and the summary line stripped of its
    // times.
    struct Result {
        Entries zip;
        QStringList warnings;
        QStringList processed;
    };
    // A failed run returns an empty Result, so the count checks below fail on it.
    const auto run = [&](int n) {
        SampleDataProcessor processor(path, kSample);
        processor.threads = n;
        clearTraces();
        Result r;
        if (!processor.ProcessImages())
            return r;
        r.zip = readZip(processor.imagesZipPath);
        const QString table = "vindrel_" + kSample + ".tsv";
        // WithoutRunTime removes the table's run-dependent parts before the bytes are compared.
        r.zip.data[table] = WithoutRunTime(r.zip.data[table]);
        const QStringList t = traces();
        r.warnings = t.filter(QRegularExpression("^1\\|"));
        // " in …" and all that follows is cut, leaving only the count of input files.
        r.processed = t.filter(QRegularExpression("^2\\|Processed ")).replaceInStrings(QRegularExpression(" in .*"), "");
        return r;
    };
    const Result one = run(1);
    // The settings copy, the fixture's 7 vignettes, 3 objects for each of the 16 added frames and
    // the table: 1 + 7 + 48 + 1 = 57.
    QCOMPARE(one.zip.names.size(), 1 + 7 + 16 * 3 + 1); // three objects in each added frame
    QCOMPARE(one.warnings.size(), 8); // 2 refused names, 5 failing sources, 1 exception
    // The fixture's 9 counted files plus the 16 added frames.
    QCOMPARE(one.processed, QStringList { "2|Processed 25 input files" });
    const Result many = run(threads);
    QCOMPARE(many.zip.names, one.zip.names);
    // Every entry's bytes must match, not only the names.
    for (const QString& name : one.zip.names)
        QVERIFY2(many.zip.data[name] == one.zip.data[name], qPrintable(name));
    QCOMPARE(many.warnings, one.warnings);
    QCOMPARE(many.processed, one.processed);
}

void TestVignettes::cancelStopsTheRun_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("1 thread") << 1;
    QTest::newRow("4 threads") << 4;
}

void TestVignettes::cancelStopsTheRun()
{
    // Cancelled after a few entries: no thread takes another entry, the run
    // ends with a Warning, no Error (nothing went wrong), and the former
    // archive stays, nothing left aside.
    QFETCH(int, threads);
    QTemporaryDir parent;
    const QString path = MakeManyFramesProject(parent.path());
    SampleDataProcessor processor(path, kSample);
    TestProject::Touch(processor.imagesZipPath, "former archive");
    const QStringList before = filesBelow(path);
    // Atomic because every worker thread calls cancelled concurrently.
    std::atomic<int> asked { 0 };
    processor.threads = threads;
    // False for the first three calls, true from the fourth on.
    processor.cancelled = [&asked] { return ++asked > 3; };
    clearTraces();
    QVERIFY(!processor.ProcessImages());
    // A cancelled run returns false but leaves error empty.
    QCOMPARE(processor.error, QString()); // stopped, not failed
    QCOMPARE(TestFiles::Read(processor.imagesZipPath), QByteArray("former archive"));
    QCOMPARE(filesBelow(path), before);
    const QStringList t = traces();
    QVERIFY(t.contains("1|SampleDataProcessor::ProcessImages cancelled"));
    QVERIFY2(t.filter(QRegularExpression("^0\\|")).isEmpty(), qPrintable(t.join('\n')));
    QVERIFY(t.filter(QRegularExpression("^2\\|Processed ")).isEmpty());
    // Once told, the threads ask no more: at most one question each beyond it.
    QVERIFY2(asked <= 4 + threads, qPrintable(QString::number(asked)));
}

void TestVignettes::zipVignettesRefusals()
{
    QTemporaryDir parent;
    const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
    clearTraces();
    // An unknown sequence creates no folder, and "../raw" leaving raw/ is refused the same way.
    QCOMPARE(SequenceDataProcessor(path, "nowhere").ZipVignettes(), QString("Sequence not found"));
    QVERIFY(!QFileInfo::exists(path + "/raw/nowhere"));
    QCOMPARE(SequenceDataProcessor(path, "../raw").ZipVignettes(), QString("Sequence not found"));
    QVERIFY(traces().contains("0|sequencedataprocessor::ZipVignettes Sequence not found : nowhere"));

    // Already zipped, nothing loose beside the archive: nothing is touched.
    TestProject::AddSequence(path, "done", { "images.zip", "img/notes.txt" });
    QCOMPARE(SequenceDataProcessor(path, "done").ZipVignettes(), QString("Already zipped"));
    QCOMPARE(filesBelow(path + "/raw/done"), QStringList({ "images.zip", "img/notes.txt" }));
    // An archive that does not read takes nothing more: the run fails, and
    // its row gives the archive's reason.
    TestProject::Touch(path + "/raw/done/img/0001.vig", "vignette");
    clearTraces();
    SequenceDataProcessor damaged(path, "done");
    const QString result = damaged.ZipVignettes();
    QVERIFY(damaged.failed);
    const QString prefix = "0|sequencedataprocessor::ZipVignettes images.zip already exists for sequence : done, ";
    const QStringList unread = traces().filter(prefix);
    QCOMPARE(unread.size(), 1);
    // Whatever follows the trace's prefix is the archive's reason, reused in the expected result.
    const QString why = unread[0].mid(prefix.size());
    QVERIFY(!why.isEmpty());
    QCOMPARE(result, "images.zip cannot be read: " + why + "; 1 loose file(s) not added");
    // A worker's row for the same sequence ends with the same result.
    QCOMPARE(rowOf("ZipVignettes", path, "done"), "Error : ZipVignettes done failed : " + result);
    QCOMPARE(filesBelow(path + "/raw/done"), QStringList({ "images.zip", "img/0001.vig", "img/notes.txt" }));

    // Image files in the sequence folder itself are not packed.
    TestProject::AddSequence(path, "flat", {});
    // The file sits directly in the sequence folder, outside any sub-folder.
    TestProject::Touch(path + "/raw/flat/0001.vig", "vignette");
    QCOMPARE(SequenceDataProcessor(path, "flat").ZipVignettes(), QString("No Image"));
    QCOMPARE(filesBelow(path + "/raw/flat"), QStringList({ "0001.vig" }));
    QVERIFY(traces().contains("0|sequencedataprocessor::ZipVignettes no images found : flat"));
}

void TestVignettes::zipVignettesArchiveCopyFailureChangesNothing_data()
{
    // images.zip and two vignettes loose beside it in img/; the archive's
    // entries go into the new one first. Whether that fails on images.zip
    // or on the write, the row says which, and counts the loose files.
    QTest::addColumn<bool>("sound");
    // A size limit of 0 means none is set.
    QTest::addColumn<int>("sizeLimit"); // 0: none
    QTest::addColumn<QString>("expected"); // %1: the reason traced
    QTest::addColumn<QString>("cause");    // what that reason holds
    QTest::newRow("images.zip cannot be read")
        << false << 0 << "images.zip cannot be read: %1; 2 loose file(s) not added"
        << "Unable to read the archive ";
    QTest::newRow("disk full while images.zip is copied")
        << true << 30000 << "the new images.zip could not be written: %1; images.zip and its 2 loose file(s) are unchanged"
        << FileSizeLimit::Reason();
}

void TestVignettes::zipVignettesArchiveCopyFailureChangesNothing()
{
    QFETCH(bool, sound);
    QFETCH(int, sizeLimit);
    QFETCH(QString, expected);
    QFETCH(QString, cause);
    QTemporaryDir parent;
    const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
    const QString seq = path + "/raw/packed";
    TestProject::Touch(seq + "/img/0001.vig", "vignette 1");
    TestProject::Touch(seq + "/img/0002.vig", "vignette 2");
    if (sound)
        QVERIFY(ProjectSnapshot::WriteNoiseZip(seq + "/images.zip", "old", 3)); // some 60 kB
    else
        TestProject::Touch(seq + "/images.zip", "not an archive");
    const QByteArray archive = TestFiles::Read(seq + "/images.zip");
    const ProjectSnapshot::Snapshot before = ProjectSnapshot::Take(seq);
    clearTraces();
    QString result;
    QString row;
    {
        // The limit holds only while the processor and the worker run; it is released before the
        // checks read files.
        std::optional<FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit.emplace(rlim_t(sizeLimit));
        SequenceDataProcessor processor(path, "packed");
        result = processor.ZipVignettes();
        QVERIFY(processor.failed);
        row = rowOf("ZipVignettes", path, "packed");
    }
    // The run's reason, then the worker's (each names its own temporary file).
    const QString prefix = "0|sequencedataprocessor::ZipVignettes images.zip already exists for sequence : packed, ";
    const QStringList traced = traces().filter(prefix);
    // One trace from the direct run and one from the worker's run; each names its own temporary
    // file, so each is matched against its own result.
    QCOMPARE(traced.size(), 2);
    for (const QString& line : traced)
        QVERIFY2(line.contains(cause), qPrintable(line));
    QCOMPARE(result, expected.arg(traced[0].mid(prefix.size())));
    QCOMPARE(row, "Error : ZipVignettes packed failed : " + expected.arg(traced[1].mid(prefix.size())));
    QCOMPARE(TestFiles::Read(seq + "/images.zip"), archive);
    // The snapshot must match the one taken before the runs, not only the archive's bytes.
    QCOMPARE(ProjectSnapshot::Take(seq), before);
}

void TestVignettes::zipVignettesPacksSubfolders()
{
    QTemporaryDir parent;
    const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
    const QString seq = path + "/raw/handcopied";
    // 5,126,160 = 2480 x 2067 bytes; the value changes with the row (times 7), so a wrong row
    // offset shows in the pixel checks.
    QByteArray frame(5126160, '\0');
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char((i / 2480) * 7 + (i % 2480));
    TestProject::Touch(seq + "/A/0001.raw", frame);
    // The upper-case suffix is not taken as a frame, and notes.txt is not an image; both stay.
    TestProject::Touch(seq + "/A/0001.RAW", "upper-case suffix");
    TestProject::Touch(seq + "/A/0002.vig", QByteArray());
    TestProject::Touch(seq + "/A/notes.txt", "left alone");
    for (int i = 0; i < 10; ++i)
        TestProject::Touch(seq + QString("/B/%1.vig").arg(i), "vignette " + QByteArray::number(i));
    // A .raw of another size is refused and traced as an invalid file size.
    TestProject::Touch(seq + "/B/bad.raw", QByteArray(5066000, '\1')); // the download's other size
    TestProject::Touch(seq + "/C/x.vig", "x");
    clearTraces();

    // The empty vignette and the frame of the wrong size stay: no success.
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(),
             QString("2 file(s) left unpacked, see the traces"));

    const Entries zip = readZip(seq + "/images.zip");
    // A's frame is stored as PNG, B's ten vignettes as they are, then C's one.
    QStringList expected { "A/0001.png" };
    for (int i = 0; i < 10; ++i)
        expected << QString("B/%1.vig").arg(i);
    expected << "C/x.vig";
    QCOMPARE(zip.names, expected);
    QCOMPARE(zip.data["B/7.vig"], QByteArray("vignette 7"));
    const cv::Mat image = decoded(zip.data["A/0001.png"]);
    QCOMPARE(image.type(), CV_8UC1);
    // The stored image is the window of rows 11 to 2066 and columns 0 to 2463: pixel (0, 0) is
    // byte 11 * 2480 = 27,280, whose value is 11 * 7 = 77.
    QCOMPARE(image.size(), cv::Size(2464, 2056));
    QCOMPARE(image.at<uchar>(0, 0), uchar(frame[11 * 2480]));
    QCOMPARE(image.at<uchar>(2055, 2463), uchar(frame[2066 * 2480 + 2463]));

    // Packed files and the emptied folder are gone; the rest stays.
    QCOMPARE(filesBelow(seq), QStringList({ "A/0001.RAW", "A/0002.vig", "A/notes.txt", "B/bad.raw", "images.zip" }));
    // C/ was emptied by packing, so it is removed.
    QVERIFY(!QFileInfo::exists(seq + "/C"));
    const QStringList t = traces();
    QVERIFY(t.contains("0|Invalid file size for B/bad.raw"));
    QCOMPARE(t.filter("A/0002.vig").size(), 1);
    QCOMPARE(t.filter(QRegularExpression("^2\\|Processed compressing vignettes of handcopied in [0-9.]+ms$")).size(), 1);
}

void TestVignettes::zipVignettesAddsWhatIsStillLoose()
{
    QTemporaryDir parent;
    const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
    const QString seq = path + "/raw/handcopied";
    TestProject::Touch(seq + "/B/0.vig", "vignette 0");
    // 5,000,000 bytes, short of the frame size: refused and left loose.
    TestProject::Touch(seq + "/B/1.raw", QByteArray(5000000, '\1')); // a copy cut short
    clearTraces();
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(),
             QString("1 file(s) left unpacked, see the traces"));
    QCOMPARE(readZip(seq + "/images.zip").names, QStringList { "B/0.vig" });
    QCOMPARE(filesBelow(seq), QStringList({ "B/1.raw", "images.zip" }));
    QVERIFY(traces().contains("0|Invalid file size for B/1.raw"));

    // The frame copied again whole joins the archive; a vignette copied
    // again under a name the archive holds stays where it is.
    QByteArray frame(5126160, '\0');
    // Sound size this time; the values repeat every 251 bytes.
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char(i % 251);
    TestProject::Touch(seq + "/B/1.raw", frame);
    // Same name as an entry the archive already holds, so it is left where it is.
    TestProject::Touch(seq + "/B/0.vig", "copied twice");
    clearTraces();
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(),
             QString("1 file(s) left unpacked, see the traces"));
    const Entries zip = readZip(seq + "/images.zip");
    QCOMPARE(zip.names, QStringList({ "B/0.vig", "B/1.png" }));
    // The archived B/0.vig keeps its first content.
    QCOMPARE(zip.data["B/0.vig"], QByteArray("vignette 0"));
    QCOMPARE(ZipHeaders::ModeFaults(TestFiles::Read(seq + "/images.zip")), QString());
    QCOMPARE(decoded(zip.data["B/1.png"]).at<uchar>(0, 0), uchar(frame[11 * 2480]));
    QCOMPARE(filesBelow(seq), QStringList({ "B/0.vig", "images.zip" }));
    QVERIFY(traces().contains(
        "1|sequencedataprocessor::ZipVignettes B/0.vig is in images.zip already, B/0.vig left in place"));

    // Nothing loose any more: the archive is left alone, the folder its
    // entries came from goes once empty.
    QVERIFY(QFile::remove(seq + "/B/0.vig"));
    // An empty result means success.
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString());
    QCOMPARE(filesBelow(seq), QStringList({ "images.zip" }));
    QVERIFY(!QFileInfo::exists(seq + "/B"));
    // Nothing loose and nothing to remove: "Already zipped", with the archive unchanged.
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString("Already zipped"));
    QCOMPARE(readZip(seq + "/images.zip").names, QStringList({ "B/0.vig", "B/1.png" }));
}

void TestVignettes::zipVignettesWriteFailureKeepsLooseFiles()
{
    QTemporaryDir parent;
    const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
    const QString seq = path + "/raw/handcopied";
    // A fixed seed gives the same noise on each run; random bytes do not shrink, so 20 files of
    // 1000 bytes cannot fit under the 8000-byte limit.
    std::mt19937 noise(7); // nothing for deflate to gain
    for (int i = 0; i < 20; ++i) {
        QByteArray bytes(1000, '\0');
        for (char& c : bytes)
            c = char(noise());
        // The 20 files are spread over img0, img1 and img2.
        TestProject::Touch(seq + QString("/img%1/%2.vig").arg(i % 3).arg(i), bytes);
    }
    const QStringList before = filesBelow(seq);
    clearTraces();
    QString result;
    {
        FileSizeLimit limit(8000);
        SequenceDataProcessor processor(path, "handcopied");
        result = processor.ZipVignettes();
        QVERIFY(processor.failed);
    }
    QCOMPARE(filesBelow(seq), before);
    const QStringList failed = traces().filter(QRegularExpression("^0\\|sequencedataprocessor::ZipVignettes handcopied : "));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains(FileSizeLimit::Reason()), qPrintable(failed[0]));
    // The result, and the task's row, give the trace's reason.
    const QString reason = failed[0].section(" : ", 1);
    // The processor's result wraps that same reason.
    QCOMPARE(result, "Unable to write images.zip: " + reason);
    {
        FileSizeLimit limit(8000);
        const QString row = rowOf("ZipVignettes", path, "handcopied");
        QVERIFY2(row.startsWith("Error : ZipVignettes handcopied failed : Unable to write images.zip: ")
                     && row.endsWith(": " + FileSizeLimit::Reason()),
                 qPrintable(row));
    }
    QCOMPARE(filesBelow(seq), before);

    // Never taken for zipped: the next run packs everything, and takes away
    // what a run cut off by the end of the program left (named as the
    // archive's writer names it), and nothing else.
    const auto writtenAside = [&seq](const QString& target) {
        QTemporaryFile t(WriteAside::FileTemplate(seq + QLatin1Char('/') + target));
        t.setAutoRemove(false);
        // "cut off" is 7 bytes long, so any shorter write counts as a failure.
        if (!t.open() || t.write("cut off") != 7)
            qFatal("cannot write aside of %s", qPrintable(target));
        return QDir(seq).relativeFilePath(t.fileName());
    };
    const QString cut = writtenAside("images.zip");
    // Only the aside file of the sequence's own images.zip is removed; one for a sub-folder's
    // images.zip, one for another target name, and two other names that merely look alike must all
    // stay.
    QStringList kept { writtenAside("img0/images.zip"), writtenAside("imagesXzip"), cut + ".keep",
                       ".~images.zip.aB3dE9", "images.zip" };
    // These two are plain files under near-miss names, written directly.
    for (const QString& name : { kept[2], kept[3] })
        TestProject::Touch(seq + QLatin1Char('/') + name, "another name");
    // The run succeeds despite the leftovers it must ignore.
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString());
    kept.sort();
    QCOMPARE(filesBelow(seq), kept);
    // All 20 loose vignettes end up in the archive.
    QCOMPARE(readZip(seq + "/images.zip").names.size(), 20);
}

void TestVignettes::zipVignettesCutAtAnyStepIsFinishedByTheNextRun()
{
    QByteArray frame(5126160, '\0');
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char(i % 253);
    // One frame and three vignettes, rebuilt fresh in each project.
    const auto handCopied = [&frame](const QString& seq) {
        TestProject::Touch(seq + "/A/0001.raw", frame);
        for (int i = 0; i < 3; ++i)
            TestProject::Touch(seq + QString("/B/%1.vig").arg(i), "vignette " + QByteArray::number(i));
    };
    // Entry names and order an uncut run produces.
    const QStringList names { "A/0001.png", "B/0.vig", "B/1.vig", "B/2.vig" };
    int steps = 0;
    {
        QTemporaryDir parent;
        const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
        handCopied(path + "/raw/handcopied");
        // A KillPoint made without a step only counts the steps the run passes.
        KillPoint counter;
        QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString());
        steps = counter.Steps();
    }
    QVERIFY(steps > 0);

    // Cut at each step, the next run ends as an uncut one: the files the
    // archive already holds as packing stores them (the frame as its image)
    // go without a word.
    for (int at = 0; at < steps; ++at) {
        QTemporaryDir parent;
        const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
        const QString seq = path + "/raw/handcopied";
        handCopied(seq);
        bool killed = false;
        try {
            // Throws KillPoint::Killed when the run reaches step at.
            KillPoint kill(at);
            SequenceDataProcessor(path, "handcopied").ZipVignettes();
        } catch (const KillPoint::Killed&) {
            killed = true;
        }
        // Every counted step must be reached, or the count is wrong.
        QVERIFY2(killed, qPrintable(QString("step %1").arg(at)));
        clearTraces();
        QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString());
        QCOMPARE(filesBelow(seq), QStringList { "images.zip" });
        QCOMPARE(readZip(seq + "/images.zip").names, names);
        // The finishing run recognises what the cut run already stored and warns about nothing.
        QCOMPARE(traces().filter("already").size(), 0);
    }

    // Cut once the archive took its name: a file changed since under a name
    // it holds stays loose, with the warning; the others go.
    QTemporaryDir parent;
    const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
    const QString seq = path + "/raw/handcopied";
    handCopied(seq);
    try {
        // Cut at the last step, the archive already exists under its final name.
        KillPoint kill(steps - 1);
        SequenceDataProcessor(path, "handcopied").ZipVignettes();
    } catch (const KillPoint::Killed&) {
    }
    QVERIFY(QFileInfo::exists(seq + "/images.zip"));
    TestProject::Touch(seq + "/B/1.vig", "vignette 1, copied again");
    // Byte 11 * 2480 becomes the PNG's pixel (0, 0), so the frame no longer matches what was
    // stored.
    frame[11 * 2480] = char(frame[11 * 2480] + 1); // a pixel of the stored image
    TestProject::Touch(seq + "/A/0001.raw", frame);
    clearTraces();
    // Both changed files count as loose files that could not be added.
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(),
             QString("Already zipped, 2 loose file(s) could not be added"));
    QCOMPARE(filesBelow(seq), QStringList({ "A/0001.raw", "B/1.vig", "images.zip" }));
    const Entries zip = readZip(seq + "/images.zip");
    QCOMPARE(zip.names, names);
    // The archived entry keeps its first content.
    QCOMPARE(zip.data["B/1.vig"], QByteArray("vignette 1"));
    QVERIFY(traces().contains(
        "1|sequencedataprocessor::ZipVignettes B/1.vig is in images.zip already, B/1.vig left in place"));
    QVERIFY(traces().contains(
        "1|sequencedataprocessor::ZipVignettes A/0001.png is in images.zip already, A/0001.raw left in place"));
}

void TestVignettes::zipVignettesCutBeforeItsFolderRemovals()
{
    QTemporaryDir parent;
    const QString path = TestProject::Make(parent.path(), kFolder, { { { "profileid", kSample } } });
    const QString seq = path + "/raw/handcopied";
    // The folders are named like a frame folder and a vignette folder; all three are emptied and
    // removed by this first run.
    for (const char* file : { "frames/0.vig", "vigs/1.vig", "kept/2.vig" })
        TestProject::Touch(seq + "/" + file, QByteArray("vignette ") + file);
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString());
    const QByteArray archive = TestFiles::Read(seq + "/images.zip");
    const auto folders = [&seq] {
        return QDir(seq).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    QCOMPARE(folders(), QStringList());

    // Cut after its last packed file went, before the emptied sub-folders
    // did. Beside them: an empty folder the archive has no entry below, and
    // one it has that still holds something.
    for (const char* folder : { "frames", "vigs", "other" })
        QVERIFY(QDir(seq).mkdir(folder));
    // kept/ has entries in the archive yet still holds a file.
    TestProject::Touch(seq + "/kept/.notes", "the operator's");
    clearTraces();
    // The run that removes them ends the cut one, as it would have ended.
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString());
    QCOMPARE(folders(), QStringList({ "kept", "other" }));
    QCOMPARE(filesBelow(seq), QStringList({ "images.zip", "kept/.notes" }));
    QCOMPARE(TestFiles::Read(seq + "/images.zip"), archive);
    QCOMPARE(traces().filter(QRegularExpression("^0\\|")), QStringList());
    QCOMPARE(traces().filter(QRegularExpression("^2\\|Processed compressing vignettes of handcopied in ")).size(), 1);

    // Nothing left to remove: already zipped.
    clearTraces();
    // Nothing loose and nothing left to remove.
    QCOMPARE(SequenceDataProcessor(path, "handcopied").ZipVignettes(), QString("Already zipped"));
    QCOMPARE(folders(), QStringList({ "kept", "other" }));
    QVERIFY(traces().contains("0|sequencedataprocessor::ZipVignettes images.zip already exists for sequence : handcopied"));
}

void TestVignettes::fromThePages()
{
    QTemporaryDir parent;
    const QString path = MakeProject(parent.path());
    TestProject::Touch(path + "/raw/handcopied/img/0001.vig", "vignette");
    // The pages read these globals; they are deleted and cleared at the end of the test.
    g_Project = new Project(nullptr);
    g_Worker = new CThWorker;
    // Registers the work the worker's tasks run, before any button queues one.
    ProcessingTasks::Register(ProcessingTaskWiring::Work());
    g_Project->Load(path, true);
    BoxCapture capture; // answers until this test ends, also on an early return
    const QList<MessageBoxSeam::Request>& boxes = capture.shown;
    // The worker is idle when nothing is pending or busy.
    const auto idle = [] { return g_Worker->pendingCount == 0 && g_Worker->busy == 0; };
    {
        FPrjSample samples;
        auto* table = samples.findChild<QTableView*>("tableView");
        // Selects the only sample row before the button reads the selection.
        table->setCurrentIndex(table->model()->index(0, 0));
        samples.findChild<QPushButton*>("btprocessimagesselected")->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
        QCOMPARE(g_Worker->StatusText(), "Images " + kSample + " done!!");
        // Seven vignettes and the table; MakeProject writes no settings file, so there is no
        // settings copy.
        QCOMPARE(readZip(path + "/vindata/" + kSample + "/" + kSample + "_Images.zip").names.size(), 8);
    }
    {
        FPrjSeq sequences;
        // The sequence page fills on a project load, so the project is loaded again once the page
        // exists.
        g_Project->Load(path, true); // the page fills on loading
        auto* table = sequences.findChild<QTableView*>("tableView");
        // Finds the row of the sequence whose name is exactly "handcopied".
        const QModelIndexList rows =
            table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, "handcopied", 1, Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        // The first click packs the loose vignette; the second finds it already zipped and ends
        // with a warning status.
        for (const char* status : { "Zip Vignettes handcopied done!!",
                                    "Warn:Zip Vignettes handcopied:Already zipped done!!" }) {
            table->setCurrentIndex(rows[0]);
            sequences.findChild<QPushButton*>("btMakeZipVignette")->click();
            QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
            QCOMPARE(g_Worker->StatusText(), QString(status));
        }
        QCOMPARE(readZip(path + "/raw/handcopied/images.zip").names, QStringList { "img/0001.vig" });
    }
    // No message box was shown on either page.
    QVERIFY(boxes.isEmpty());
    // The worker is stopped before it is deleted, and both globals are cleared so no later test
    // sees them.
    g_Worker->StopAndWait();
    delete g_Worker;
    g_Worker = nullptr;
    delete g_Project;
    g_Project = nullptr;
}

ZEM_TEST_MAIN(TestVignettes)
#include "test_vignettes.moc"
