/*
 * Exercises the processing layer with Qt Test: number and coordinate formatting, moving averages,
 * depth and time bins with size classes, and reading a sample's metadata and particle CSV from its
 * archive. It also turns a project's sequences into particle archives and exports them as ODV
 * text. Most of the file tests the verified archive writer: entries go in through ZipEntryWriter
 * or VerifiedZip::Stream, and a read-back hook flips bytes of the finished file, so Commit must
 * refuse it and leave the former file as it was. The deflater, thread starter and read-back hook
 * are static settings; tests that change them put the default back through a scope guard. Traces
 * are captured by TraceLog, and fixtures come from ProcessingFixture, from ZipHeaders (which
 * builds zip records byte by byte and finds their offsets), and from a helper process that reports
 * peak memory.
 */
#include "core/PelTraceMgrDispatcher.h"
#include "core/PelTraceMgrShutdown.h"
#include "processing/BinnedProfile.h"
#include "processing/MovingAverage.h"
#include "processing/NumberFormat.h"
#include "processing/OdvExport.h"
#include "processing/ProcessingHelpers.h"
#include "processing/SampleDataProcessor.h"
#include "project/Project.h"
#include "project/SampleHandler.h"
#include "core/VerifiedZip.h"
#include "core/ZipEntryWriter.h"
#include "core/ZipFormat.h"
#include "core/ZipSource.h"

#include "HelperRun.h"
#include "ProcessingFixture.h"
#include "TestFiles.h"
#include "TestSandbox.h"
#include "ZipHeaders.h"

#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>
#include <thread>

// Registers the column types used below, so that QTest::addColumn and QFETCH can carry them in a
// QVariant.
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(ZipEntryWriter::Deflater)
Q_DECLARE_METATYPE(ZipHeaders::Part)
Q_DECLARE_METATYPE(QList<ZipHeaders::Entry>)

namespace {

// Path prefix of the expected output files. Callers append names such as id + "_particules.csv" or
// "project_odv.txt" directly, so it must end with a separator.
const QString kFixtures = ProcessingFixture::Dir();
// Name of the project folder. It also names the project ODV file, as kFolder + "_odv.txt".
const QString kFolder = ProcessingFixture::Folder();

// Builds a fresh fixture project inside the temporary folder and returns its path. Each test edits
// and processes its own copy, so no test sees another's output.
QString MakeProject(const QTemporaryDir& dir)
{
    return ProcessingFixture::Make(dir.path());
}

// Reads one entry with QuaZip. Failures return marker text rather than failing, so that the
// caller's QCOMPARE shows what was found instead of the expected content.
QByteArray ZipEntry(const QString& zipPath, const QString& entry)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry))
        return QByteArray("<no entry>");
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Traces of one module, collected while the object lives.
struct TraceLog {
    // Context object of the connection below. It is destroyed with the TraceLog, which disconnects
    // the lambda that captures this before the log goes away.
    QObject receiver;
    QList<PelTraceMgrMsgPtr> all;
    explicit TraceLog()
    {
        // Flushes traces emitted before the log exists, so that they reach the dispatcher before
        // the connection is made and are not counted here.
        PelTraceMgrShutdown::Flush();
        QObject::connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
                         [this](PelTraceMgrMsgPtr m) { all << m; });
    }
    // Returns the texts of the collected traces of one level, in the order they arrived.
    QStringList Texts(int level)
    {
        // Flushes pending traces, then runs the event loop, so that deliveries of NewMessage
        // queued to this thread reach the lambda before the filtering.
        PelTraceMgrShutdown::Flush();
        QCoreApplication::processEvents();
        QStringList texts;
        for (const PelTraceMgrMsgPtr& m : all)
            if (m->level == level)
                texts << m->text;
        return texts;
    }
};

// Compares two ODV texts line by line and field by field: numbers to 1e-12
// relative, everything else byte for byte.
bool SameOdv(const QByteArray& actual, const QByteArray& expected, QString* why)
{
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    // split keeps a trailing empty piece, so a missing or extra final newline changes the line
    // count and fails here.
    if (a.size() != e.size()) {
        *why = QStringLiteral("%1 lines, expected %2").arg(a.size()).arg(e.size());
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        const QList<QByteArray> fa = a[i].split(';');
        const QList<QByteArray> fe = e[i].split(';');
        if (fa.size() != fe.size()) {
            *why = QStringLiteral("line %1: %2 fields, expected %3").arg(i).arg(fa.size()).arg(fe.size());
            return false;
        }
        for (int j = 0; j < fa.size(); ++j) {
            // Identical fields pass without parsing, which covers text fields and numbers written
            // the same way.
            if (fa[j] == fe[j])
                continue;
            bool okA = false, okE = false;
            const double va = fa[j].toDouble(&okA), ve = fe[j].toDouble(&okE);
            // The tolerance is relative to the expected value: for an expected 12.5, a difference
            // up to 1.25e-11 passes. An expected 0 allows no difference at all. A field that only
            // one side parses as a number fails.
            if (!okA || !okE || std::fabs(va - ve) > 1e-12 * std::fabs(ve)) {
                *why = QStringLiteral("line %1 field %2: %3, expected %4")
                           .arg(i).arg(j).arg(QString::fromLatin1(fa[j]), QString::fromLatin1(fe[j]));
                return false;
            }
        }
    }
    return true;
}

// Replaces the text between the CreateTime tags with TIME, so that the fixture can hold a fixed
// value. 12 is the length of "<CreateTime>". Both tags must be present in odv.
QByteArray WithoutCreateTime(QByteArray odv)
{
    const int at = odv.indexOf("<CreateTime>") + 12;
    const int end = odv.indexOf("</CreateTime>");
    return odv.replace(at, end - at, "TIME");
}

// Creates the parent folders first, because VerifiedZip::Write is given only the file path. A
// failing QVERIFY returns from this helper only, not from the calling test.
void WriteArchive(const QString& path, const QList<VerifiedZip::Entry>& entries)
{
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(VerifiedZip::Write(path, entries));
}

// The copy of the entries of the archive at source is refused with that
// reason, and leaves nothing beside it.
void CopyRefused(const QString& source, const QString& reason)
{
    const QString folder = QFileInfo(source).path();
    // The copy is made beside the source, so the folder listing at the end shows any copy or
    // temporary file that was left.
    VerifiedZip::Stream copy(folder + "/copy.zip");
    QVERIFY(copy.Open());
    QVERIFY(!copy.AddEntriesOf(source));
    QCOMPARE(copy.Error(), "Unable to read the archive " + source + " : " + reason);
    // After a refused AddEntriesOf, Commit must fail too.
    QVERIFY(!copy.Commit(false));
    // Only the source may remain in the folder: neither copy.zip nor a hidden temporary file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(source).fileName() });
}

// archive, as ZipHeaders::Build lays it out, with its directory records
// rearranged: that of entry order[0] first, and so on. The entries and the
// directory stay where they lie.
QByteArray WithDirectoryIn(const QByteArray& archive, const QList<int>& order)
{
    using ZipHeaders::Le;
    // Offset of the end record. Its bytes 16 to 19 hold, little-endian, the offset where the
    // directory starts (see the field table in readBackChecksEveryHeader_data).
    const qint64 end = ZipHeaders::Offset(archive, ZipHeaders::Part::End, 0);
    const int start = int(Le(archive, end + 16, 4));
    QList<QByteArray> records;
    // Records are taken in directory order i. Build lays them out in entry order, so the values in
    // order are entry indices.
    for (int i = 0; i < order.size(); ++i) {
        const qint64 at = ZipHeaders::Offset(archive, ZipHeaders::Part::Central, i);
        // A directory record is 46 fixed bytes plus the name, extra field and comment, whose
        // lengths lie at 28, 30 and 32. For img/a.vig with no extra field or comment that is 46 +
        // 9 = 55 bytes.
        const quint32 size = 46 + Le(archive, at + 28, 2) + Le(archive, at + 30, 2) + Le(archive, at + 32, 2);
        records << archive.mid(int(at), int(size));
    }
    // Everything before the directory, which is every local header and its data, is kept byte for
    // byte.
    QByteArray out = archive.left(start);
    for (int i : order)
        out += records[i];
    // The rearranged directory has its former total size, so out.size() again marks where it
    // ended. The rest is the end records, and their directory offset and size stay valid.
    return out + archive.mid(out.size()); // the end records
}

} // namespace

// Qt Test runs each private slot in the order declared. A slot named x_data supplies the rows for
// slot x.
class TestProcessing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void numberFormat_data();
    void numberFormat();
    void coordinates_data();
    void coordinates();
    void storedPositions_data();
    void storedPositions();
    void dashesAndNumericOrder();
    void movingAverage_data();
    void movingAverage();
    void depthAndTimeKeys();
    void classIndex_data();
    void classIndex();
    void esdAndValues();
    void countsBeyondInt();
    void minPixelArea_data();
    void minPixelArea();

    void sampleMetadata();
    void sampleReaderErrors_data();
    void sampleReaderErrors();

    void processRange_data();
    void processRange();
    void timeSampleRule_data();
    void timeSampleRule();
    void processAndExportProject();
    void failedArchiveWriteKeepsTheOldOne();
    void refusedNamesWriteNothing_data();
    void refusedNamesWriteNothing();
    void removedProjectIsNotMadeAgain();
    void odvWriteErrorThrows();
    void failedOdvExportKeepsTheFormerFile();
    void largeEntryReadsBack_data();
    void largeEntryReadsBack();
    void deflatedEntriesReadBack_data();
    void deflatedEntriesReadBack();
    void readBackFindsDamagedEntries_data();
    void readBackFindsDamagedEntries();
    void deflatedAheadIsWhatAddWrites_data();
    void deflatedAheadIsWhatAddWrites();
    void readBackChecksEverySlice_data();
    void readBackChecksEverySlice();
    void readBackChecksEveryHeader_data();
    void readBackChecksEveryHeader();
    void damagedSizeCostsNoMemory_data();
    void damagedSizeCostsNoMemory();
    void entriesPastTheEndRecordsCount();
    void entriesRecordedReadable_data();
    void entriesRecordedReadable();
    void damagedSourceRefusedAsItIsCopied_data();
    void damagedSourceRefusedAsItIsCopied();
    void soundSourceCopied_data();
    void soundSourceCopied();
    void unsoundSourceRefused_data();
    void unsoundSourceRefused();
    void inflatingStopsPastTheClaimedSize();
};

void TestProcessing::initTestCase()
{
    // Image times are UTC: a zone with summer time shows any local reading.
    qputenv("TZ", "Europe/Paris");
    // tzset makes the C library reread TZ, so local-time conversions in this process use the zone
    // set just above.
    tzset();
    // Fixed values for the user settings, so that anything written from them is the same on every
    // machine.
    QSettings().setValue("user_name", "Jane Doe");
    QSettings().setValue("user_email", "jane@example.org");
}

void TestProcessing::numberFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    // The rows follow %g rules. The exponent form is used when the decimal exponent reaches the
    // precision (1234567 has exponent 6) or falls below -4. Otherwise the plain form is used, with
    // trailing zeros removed.
    QTest::newRow("six digits, exponent") << 1234567.0 << 6 << "1.23457e+06";
    QTest::newRow("below the precision: plain") << 123456.0 << 6 << "123456";
    QTest::newRow("trailing zeros dropped") << 2.5 << 6 << "2.5";
    QTest::newRow("1e-4 plain") << 0.0001 << 6 << "0.0001";
    QTest::newRow("below 1e-4: exponent") << 0.00001 << 6 << "1e-05";
    // 0.1 + 0.2 is not exactly 0.3 in binary, but fifteen significant digits round it to 0.3.
    QTest::newRow("fifteen digits") << 0.1 + 0.2 << 15 << "0.3";
    QTest::newRow("fifteen digits, exponent") << 1e15 << 15 << "1e+15";
    QTest::newRow("integer") << 5.0 << 6 << "5";
    // NaN is written as nan whatever its sign bit.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 6 << "nan";
    QTest::newRow("negative nan") << -std::numeric_limits<double>::quiet_NaN() << 15 << "nan";
}

void TestProcessing::numberFormat()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(QString, text);
    QCOMPARE(FormatGeneral(value, precision), text);
}

void TestProcessing::coordinates_data()
{
    QTest::addColumn<bool>("dmsOnly");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decimal");
    // The degree sign, U+00B0, built from its code.
    const QString deg = QString(QChar(0xB0));
    // Degrees, minutes and seconds: 43 + 30/60 + 36/3600 = 43.51.
    QTest::newRow("dms") << true << "43" + deg + "30 36" << "43.51";
    // The sign applies to the whole value: -(5 + 15/60) = -5.25.
    QTest::newRow("dms negative") << true << "-5" + deg + "15 00" << "-5.25";
    QTest::newRow("dms plus sign") << true << "+120" + deg + "05 06" << "120.085";
    // The sign comes from the text, not from the degree number, so -0 degrees 30 minutes gives
    // -0.5. A value that comes to zero drops the sign.
    QTest::newRow("dms -0 keeps its sign") << true << "-0" + deg + "30 00" << "-0.5";
    QTest::newRow("dms zero has no sign") << true << "-0" + deg + "00 00" << "0";
    // An empty expected result means the text is refused: an apostrophe, a blank after the
    // degrees, four degree digits, or plain decimal degrees.
    QTest::newRow("dms apostrophe") << true << "43" + deg + "30'36" << "";
    QTest::newRow("dms blank after degrees") << true << "43" + deg + " 30 36" << "";
    QTest::newRow("dms four degree digits") << true << "1234" + deg + "00 00" << "";
    QTest::newRow("dms does not read decimal degrees") << true << "43.51" << "";
    QTest::newRow("latlon dms") << false << "43" + deg + "30 36" << "43.51";
    QTest::newRow("latlon -0 keeps its sign") << false << "-0" + deg + "30 00" << "-0.5";
    // LatLonToDecimal also takes decimal minutes: 43 + 30.6/60 = 43.51, negated as a whole when
    // signed.
    QTest::newRow("latlon decimal minutes") << false << "43" + deg + "30.6" << "43.51";
    QTest::newRow("latlon negative decimal minutes") << false << "-43" + deg + "30.6" << "-43.51";
    QTest::newRow("latlon -0 decimal minutes") << false << "-0" + deg + "30.6" << "-0.51";
    // Decimal degrees are reduced to six significant digits: 43.5123456 gives 43.5123.
    QTest::newRow("latlon decimal degrees, six digits") << false << "43.5123456" << "43.5123";
    // LatLonToDecimal refuses a bare integer, a comma as the decimal mark and surrounding blanks,
    // while StoredPositionToDecimal takes a whole number.
    QTest::newRow("latlon bare integer") << false << "43" << "";
    QTest::newRow("latlon comma") << false << "43,51" << "";
    QTest::newRow("latlon blanks around") << false << " 43.51" << "";
}

void TestProcessing::coordinates()
{
    QFETCH(bool, dmsOnly);
    QFETCH(QString, text);
    QFETCH(QString, decimal);
    QCOMPARE(dmsOnly ? DmsToDecimal(text) : LatLonToDecimal(text), decimal);
}

void TestProcessing::storedPositions_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("decimal");
    // A whole degree is stored as a whole number by the sample editor.
    QTest::newRow("whole degree") << "43" << "43";
    QTest::newRow("signed whole degree") << "+7" << "7";
    QTest::newRow("zero with a sign") << "-0" << "0";
    QTest::newRow("decimal zero with a sign") << "-0.0" << "0";
    QTest::newRow("decimal") << "-43.5" << "-43.5";
    // A stored position in the degrees-minutes-seconds form reads as DmsToDecimal would.
    QTest::newRow("dms of an older table") << "43" + QString(QChar(0xB0)) + "30 36" << "43.51";
    // Four digits, a comma and an empty text are refused and give an empty result.
    QTest::newRow("four digits") << "1234" << "";
    QTest::newRow("comma") << "43,5" << "";
    QTest::newRow("empty") << "" << "";
}

void TestProcessing::storedPositions()
{
    QFETCH(QString, stored);
    QFETCH(QString, decimal);
    QCOMPARE(StoredPositionToDecimal(stored), decimal);
}

void TestProcessing::dashesAndNumericOrder()
{
    // The part after the last dash is removed only when the text holds more than one dash:
    // ab-cd-ef loses -ef, ab-cd stays whole, and a-- loses its empty last part.
    QCOMPARE(RemoveLastDashPart("ab-cd-ef"), QString("ab-cd"));
    QCOMPARE(RemoveLastDashPart("ab-cd"), QString("ab-cd"));
    QCOMPARE(RemoveLastDashPart("abcd"), QString("abcd"));
    QCOMPARE(RemoveLastDashPart("a--"), QString("a-"));
    // Compares by numeric value, not as text: 7.5 comes before 12.5 though "1" sorts before "7".
    QVERIFY(NumericLessThan("7.5", "12.5"));
    QVERIFY(!NumericLessThan("12.5", "7.5"));
    // When either side is not a number, both orders are false.
    QVERIFY(!NumericLessThan("abc", "0") && !NumericLessThan("0", "abc"));
}

void TestProcessing::movingAverage_data()
{
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<uint>("window");
    QTest::addColumn<std::vector<double>>("expected");
    const std::vector<double> ramp { 1, 2, 3, 4, 5 };
    // Windows of 2 or less, and windows longer than the series, return the values unchanged. A
    // window equal to the length does smooth.
    QTest::newRow("window 2: unchanged") << ramp << 2u << ramp;
    QTest::newRow("window 0: unchanged") << ramp << 0u << ramp;
    QTest::newRow("shorter than the window: unchanged") << ramp << 6u << ramp;
    QTest::newRow("empty") << std::vector<double>() << 3u << std::vector<double>();
    // An odd window is centred, and at the edges it averages only the values present: output 0 of
    // window 3 is (1 + 2) / 2 = 1.5.
    QTest::newRow("window 3") << ramp << 3u << std::vector<double> { 1.5, 2, 3, 4, 4.5 };
    // Window 4 spans two back and one ahead: output 2 is (1 + 2 + 3 + 4) / 4 = 2.5, output 0 is (1
    // + 2) / 2 and output 4 is (3 + 4 + 5) / 3.
    QTest::newRow("window 4") << ramp << 4u << std::vector<double> { 1.5, 2, 2.5, 3.5, 4 };
    QTest::newRow("window 5 = length: smoothed") << ramp << 5u << std::vector<double> { 2, 2.5, 3, 3.5, 4 };
    QTest::newRow("even window looks two back, one ahead")
        << std::vector<double> { 0, 0, 9, 0, 0, 0 } << 4u << std::vector<double> { 0, 3, 2.25, 2.25, 2.25, 0 };
    // Window 10 spans five back and four ahead. Output 0 averages indices 0 to 4 (1/5), output 5
    // all of 0 to 9 (1/10), output 7 indices 2 to 11 (2/10), and output 11 indices 6 to 11 (2/6).
    QTest::newRow("sliding sum over a long series")
        << std::vector<double> { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 } << 10u
        << std::vector<double> { 0.2, 1 / 6.0, 1 / 7.0, 1 / 8.0, 1 / 9.0, 0.1, 0, 0.2, 2 / 9.0, 0.25, 2 / 7.0, 1 / 3.0 };

    // One odd value among 40 ones: only the windows that hold it (outputs 0
    // to 15 for a window of 20, which reaches 10 back) may show it.
    const auto oneOdd = [](double odd) {
        std::vector<double> values(40, 1.0);
        values[5] = odd;
        std::vector<double> expected(40, 1.0);
        // Output i spans indices max(0, i-10) to i+9, which is min(i, 10) + 10 values. Against
        // 1e300 or NaN the ones beside it vanish, so the mean is odd over that count: output 3 is
        // 1e300/13.
        for (int i = 0; i <= 15; ++i)
            expected[size_t(i)] = odd / double(std::min(i, 10) + 10);
        return std::make_pair(values, expected);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("a NaN spoils its own windows only") << oneOdd(nan).first << 20u << oneOdd(nan).second;
    // From output 16 on the window has passed index 5, so the outputs must be exactly 1. A running
    // sum that added 1e300 and later took it away would be left near 0 there instead of 20.
    QTest::newRow("a value that dwarfs the rest leaves no trace")
        << oneOdd(1e300).first << 20u << oneOdd(1e300).second;
}

void TestProcessing::movingAverage()
{
    QFETCH(std::vector<double>, values);
    QFETCH(uint, window);
    QFETCH(std::vector<double>, expected);
    const std::vector<double> got = MovingAverage(values, window);
    // The QVector overload must give bit-identical results to the std::vector one. NaNs are
    // matched as NaNs, since NaN never equals itself.
    const QVector<double> gotQ = MovingAverage(QVector<double>(values.begin(), values.end()), window);
    QCOMPARE(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // An expected NaN requires a NaN. Otherwise the difference must stay below 1e-12 times the
        // larger of 1 and the expected value.
        const bool close = std::isnan(expected[i])
                               ? std::isnan(got[i])
                               : std::fabs(got[i] - expected[i]) < 1e-12 * std::max(1.0, std::fabs(expected[i]));
        QVERIFY2(close, qPrintable(QString("index %1: %2").arg(i).arg(got[i])));
        QVERIFY(gotQ[int(i)] == got[i] || (std::isnan(got[i]) && std::isnan(gotQ[int(i)])));
    }
}

void TestProcessing::depthAndTimeKeys()
{
    BinnedProfile p;
    // Depth bins are 5 wide and labelled by their middle: 12.3 falls in 10 to 15 and gives 12.5,
    // and 5 starts the next bin. Negative depths go to the first bin.
    const QList<QPair<double, QString>> depths {
        { -3, "2.5" }, { 0, "2.5" }, { 4.99, "2.5" }, { 5, "7.5" }, { 12.3, "12.5" }, { 1000, "1002.5" },
    };
    for (const auto& [depth, label] : depths)
        QCOMPARE(p.DepthKey(depth), label);
    const QDate day(2021, 6, 3);
    // Time bins are whole hours labelled at half past: 14:05:59 and 14:59:59 both give 14:30:00,
    // while 15:00:00 starts the next bin.
    QCOMPARE(BinnedProfile::TimeKey(QDateTime(day, QTime(14, 5, 59), Qt::UTC)), QString("2021-06-03 14:30:00"));
    QCOMPARE(BinnedProfile::TimeKey(QDateTime(day, QTime(14, 59, 59), Qt::UTC)), QString("2021-06-03 14:30:00"));
    QCOMPARE(BinnedProfile::TimeKey(QDateTime(day, QTime(15, 0, 0), Qt::UTC)), QString("2021-06-03 15:30:00"));
    // Keys are UTC, also in the hour that summer time skips here.
    QCOMPARE(BinnedProfile::KeyTime("20210328-020500-002").toSecsSinceEpoch(), qint64(1616897100));
    // An impossible day, a dash in the wrong place and a truncated time all give an invalid
    // QDateTime instead of a nearby time.
    QVERIFY(!BinnedProfile::KeyTime("20210230-020500").isValid());
    QVERIFY(!BinnedProfile::KeyTime("2021032-8020500").isValid());
    QVERIFY(!BinnedProfile::KeyTime("20210328-02").isValid());
}

void TestProcessing::classIndex_data()
{
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<double>("esd");
    QTest::addColumn<int>("index");
    // A limit opens its class, so class i runs from limit i up to limit i+1. Values below the
    // first limit, at or past the last, and NaN all get the number of limits: 46 here and 7 for
    // the reduced set.
    QTest::newRow("below the first limit") << false << 0.0005 << 46;
    QTest::newRow("first limit") << false << 0.001 << 0;
    QTest::newRow("a limit starts its class") << false << 0.00126 << 1;
    QTest::newRow("26 mm") << false << 26.0 << 44;
    QTest::newRow("1000 mm") << false << 1000.0 << 44;
    QTest::newRow("closing limit") << false << 1e8 << 46;
    QTest::newRow("not a number") << false << std::numeric_limits<double>::quiet_NaN() << 46;
    QTest::newRow("reduced: below") << true << 0.05 << 7;
    QTest::newRow("reduced: 0.064") << true << 0.064 << 0;
    QTest::newRow("reduced: 3 mm") << true << 3.0 << 5;
}

void TestProcessing::classIndex()
{
    QFETCH(bool, reduced);
    QFETCH(double, esd);
    QFETCH(int, index);
    // The full limit set holds 46 limits, which is why 46 is the out-of-range index in the rows.
    QCOMPARE(LpmClassLimits.size(), size_t(46));
    QCOMPARE(BinnedProfile::ClassIndex(esd, reduced ? LpmClassLimits7 : LpmClassLimits), index);
}

void TestProcessing::esdAndValues()
{
    // With the single limit 1.0, the value 5 lies past the last limit and gets 1, the out-of-range
    // index for one limit.
    QCOMPARE(BinnedProfile::ClassIndex(5, { 1.0 }), 1);
    // One pixel at 0.0053801 with exponent 1 gives the diameter of a disc of that area:
    // 2·sqrt(0.0053801/π) ≈ 0.08277.
    QVERIFY(std::fabs(BinnedProfile::Esd(1, 0.0053801, 1) - 0.08277) < 1e-5);

    BinnedProfile p;
    p.AddImage("a", 2, 100);
    p.AddParticles("a", 0.2, 10, 50, LpmClassLimits7); // class 1: 0.128 to 0.256
    const BinData& bin = p.bins["a"];
    // Abundance is count over the bin's volume: 10 particles over 2 gives 5. EsdSum is 10 × 0.2 =
    // 2 and GreySum is 10 × 50 = 500.
    QCOMPARE(bin.GetValue(1, Abundance), 5.0);
    QCOMPARE(bin.GetValue(1, Count), 10.0);
    QCOMPARE(bin.GetValue(1, EsdSum), 2.0);
    QCOMPARE(bin.GetValue(1, GreySum), 500.0);
    // Biovolume is 10 spheres of diameter 0.2, each 4/3·π·0.1³ = 4/3·π·0.001, over the volume 2.
    QVERIFY(std::fabs(bin.GetValue(1, Biovolume) - 4.0 / 3.0 * M_PI * 0.001 * 10 / 2) < 1e-15);
    QCOMPARE(bin.GetValue(2, Abundance), 0.0);
    QCOMPARE(bin.GetValue(1, 99), 5.0); // unknown kinds read abundance
    // With a volume this small, abundance and biovolume read 0 rather than count over volume.
    BinData thin = bin;
    thin.volume = 0.0001;
    QCOMPARE(thin.GetValue(1, Abundance), 0.0);
    QCOMPARE(thin.GetValue(1, Biovolume), 0.0);
}

void TestProcessing::countsBeyondInt()
{
    // Two images of one depth bin, each with 2 000 000 000 objects in one class.
    QTemporaryDir dir;
    Project project;
    project.path = dir.path();
    // Depth 3 puts both image lines in bin 2.5. Each line counts 2 000 000 000 objects in one
    // class, so their sum of 4e9 exceeds the range of int.
    const QByteArray line = ",3,1,1:100,2000000000,90,0;\n";
    WriteArchive(dir.path() + "/vindata/s/s_Particule.zip",
                 { { "particules.csv", "20210612-101500-001" + line + "20210612-101501-002" + line },
                   { "metadata.ini", "Aa=314.159\r\nExp=1\r\nImage_volume=2\r\n" } });
    BinnedProfile p;
    p.Load(SampleHandler("s", &project), LpmClassLimits7, true);
    QCOMPARE(p.bins.keys(), QStringList { "2.5" });
    const BinData& bin = p.bins["2.5"];
    // 100 pixels at Aa 314.159 with Exp 1 give an area of 31415.9, a disc of diameter
    // 2·sqrt(31415.9/π) ≈ 200, read as 0.2 against the class limits.
    const int c = BinnedProfile::ClassIndex(0.2, LpmClassLimits7); // 100 pixels of 314.159 um2
    QCOMPARE(bin.GetValue(c, Count), 4e9);
    // Each image counts Image_volume = 2, so the bin holds 4 and 4e9 objects give an abundance of
    // 1e9.
    QCOMPARE(bin.GetValue(c, Abundance), 1e9); // 4 litres imaged
}

void TestProcessing::minPixelArea_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("aa");
    QTest::addColumn<double>("exponent");
    QTest::addColumn<int>("pixels");
    // A disc of diameter 100 has area π·50² ≈ 7854; over Aa 10 that is 785.4 pixels, rounded to
    // 785.
    QTest::newRow("100 um, Aa 10, Exp 1") << 100.0 << 10.0 << 1.0 << 785;
    // With Exp 0.5 the quotient is raised to 1/Exp: 785.398² ≈ 616850. Rounding to 785 first would
    // give 616225, hence rounding comes last.
    QTest::newRow("Exp 0.5 squares before rounding") << 100.0 << 10.0 << 0.5 << 616850;
    // Aa 0, Exp 0 or a NaN calibration give no lower limit, 0. A pixel count past INT_MAX is
    // clamped to INT_MAX.
    QTest::newRow("Aa 0: no lower limit") << 100.0 << 0.0 << 1.0 << 0;
    QTest::newRow("Exp 0: no lower limit") << 100.0 << 10.0 << 0.0 << 0;
    QTest::newRow("NaN calibration") << 100.0 << std::numeric_limits<double>::quiet_NaN() << 1.0 << 0;
    QTest::newRow("beyond int") << 1e6 << 1e-9 << 1.0 << INT_MAX;
}

void TestProcessing::minPixelArea()
{
    QFETCH(double, size);
    QFETCH(double, aa);
    QFETCH(double, exponent);
    QFETCH(int, pixels);
    QCOMPARE(SampleDataProcessor::GetMinPixelArea(size, aa, exponent), pixels);
}

void TestProcessing::sampleMetadata()
{
    QTemporaryDir dir;
    Project project;
    project.path = dir.path();
    // Keys come out lower-cased and trimmed, as do values (the Gain line), and section names do
    // not prefix them. comment=x=1 gives the key comment=x, while the long sample_metadata comment
    // keeps " aa=1000" in its value.
    const QByteArray ini = "[HW_CONF]\r\nAa=0.0032\r\n  Gain = 8  \r\nOperator_email=hw@x\r\ncomment=x=1\r\n"
                           "empty=\r\n[ACQ_CONF]\r\nOperator_email=acq@x\r\n"
                           "long=" + QByteArray(295, 'v') + "\r\ntail=\xB5m\r\n"
                           "[sample_metadata]\r\ncomment=" + QByteArray(250, 'c') + " aa=1000\r\n";
    // The entry is named in capitals, yet getMetaDataIni finds it, so the entry name is matched
    // regardless of case.
    WriteArchive(dir.path() + "/vindata/s1/s1_Particule.zip",
                 { { "METADATA.INI", ini }, { "particules.csv", "a,b\n" } });
    SampleHandler sample("s1", &project);
    const QMap<QString, QString> meta = sample.getMetaDataIni();
    QCOMPARE(meta.value("aa"), QString("0.0032"));
    QCOMPARE(meta.value("gain"), QString("8"));
    QCOMPARE(meta.value("comment=x"), QString("1"));
    QVERIFY(meta.contains("empty") && meta.value("empty").isEmpty());
    // A key met again in a later section replaces the earlier value.
    QCOMPARE(meta.value("operator_email"), QString("acq@x")); // the later section wins
    QCOMPARE(meta.value("long"), QString(295, 'v'));
    // An operator's long comment stays one value; its tail is no setting.
    QCOMPARE(meta.value("comment"), QString(250, 'c') + " aa=1000");
    // The byte B5 is read as Latin-1, giving U+00B5, which is C2 B5 in UTF-8.
    QCOMPARE(meta.value("tail"), QString::fromUtf8("\xC2\xB5m")); // Latin-1
    QCOMPARE(sample.getParticuleCSVContent(), QByteArray("a,b\n"));
    // The images archive lies beside the particle archive, named after the sample.
    QCOMPARE(sample.getImagesZipPath(), dir.path() + "/vindata/s1/s1_Images.zip");
}

void TestProcessing::sampleReaderErrors_data()
{
    QTest::addColumn<QByteArray>("archive"); // "" no file; otherwise an entry to leave out, or "junk"
    QTest::addColumn<QString>("metaError");
    QTest::addColumn<QString>("csvError");
    QTest::newRow("missing") << QByteArray() << "getMetaDataIni : file '%1' missing"
                             << "getParticuleCSVContent : file '%1' missing";
    QTest::newRow("not a zip") << QByteArray("junk") << "getMetaDataIni : unable to open file '%1'"
                               << "getParticuleCSVContent : unable to open file '%1'";
    QTest::newRow("entries absent") << QByteArray("none") << "getMetaDataIni : unable to find metadata.ini in file '%1'"
                                    << "getParticuleCSVContent : unable to find particules.csv in file '%1'";
    QTest::newRow("entries of an unknown method") << QByteArray("method")
                                       << "getMetaDataIni : unable to open metadata.ini in file '%1'"
                                       << "getParticuleCSVContent : unable to open particules.csv in file '%1'";
}

void TestProcessing::sampleReaderErrors()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, metaError);
    QFETCH(QString, csvError);
    QTemporaryDir dir;
    Project project;
    project.path = dir.path();
    SampleHandler sample("s1", &project);
    const QString path = sample.getParticuleZipPath();
    QDir().mkpath(dir.path() + "/vindata/s1");
    // The rows cover no file at all, a file that is no zip, an archive lacking both entries, and
    // entries whose method no reader supports.
    if (archive == "junk") {
        TestFiles::Write(path, "not a zip archive");
    } else if (archive == "none") {
        WriteArchive(path, { { "other.txt", "x" } });
    } else if (archive == "method") {
        // Both entries declare a compression method that no reader knows.
        WriteArchive(path, { { "metadata.ini", "a=b\n" }, { "particules.csv", "a,b\n" } });
        QByteArray bytes = TestFiles::Read(path);
        // Offsets 8 and 10 hold the method field of a local header and of a directory record (see
        // the field table in readBackChecksEveryHeader_data). Setting it to 99 in each header of
        // both kinds gives an unknown method.
        for (const auto& [signature, offset] : { qMakePair(QByteArray("PK\x03\x04"), 8), qMakePair(QByteArray("PK\x01\x02"), 10) })
            for (int at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 4))
                bytes[at + offset] = 99;
        TestFiles::Write(path, bytes);
    }
    // Runs one read and returns the text of the runtime_error it throws. When nothing is thrown it
    // returns a marker that makes the comparison fail.
    const auto thrown = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const std::runtime_error& e) {
            return QString::fromLatin1(e.what());
        }
        return QString("nothing thrown");
    };
    // Each message starts with the class name and names the archive path, filled in by arg.
    QCOMPARE(thrown([&] { sample.getMetaDataIni(); }), "SampleHandler::" + metaError.arg(path));
    QCOMPARE(thrown([&] { sample.getParticuleCSVContent(); }), "SampleHandler::" + csvError.arg(path));
}

void TestProcessing::processRange_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("error"); // empty: written
    QTest::addColumn<QStringList>("keys"); // last three characters of the image lines written
    // depthseq has 11 records, 000 to 010.
    QTest::newRow("first -3 taken as 0") << "-3" << "2" << "" << QStringList { "000", "001", "002" };
    QTest::newRow("first = count taken as 0") << "11" << "1" << "" << QStringList { "000", "001" };
    QTest::newRow("first not a number: 0") << "x" << "1" << "" << QStringList { "000", "001" };
    QTest::newRow("last = count - 1 writes the last") << "9" << "10" << "" << QStringList { "009", "010" };
    // A first value above the last is no error: the archive is written with no image line.
    QTest::newRow("first above last: no image line") << "10" << "5" << "" << QStringList {};
    QTest::newRow("last = count refused") << "1" << "11"
                                          << "SampleDataProcessor::ProcessData Invalid first/last value 1->11:"
                                          << QStringList {};
    QTest::newRow("last 0 refused") << "-1" << "0"
                                    << "SampleDataProcessor::ProcessData Invalid first/last value 0->0:"
                                    << QStringList {};
}

void TestProcessing::processRange()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, error);
    QFETCH(QStringList, keys);
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    QVERIFY(ProcessingFixture::SetCells(path, 0, { { "firstimage", first }, { "endimg", last } }));
    TraceLog traces;
    SampleDataProcessor proc(path, "depth1");
    // ProcessData returns true exactly when no error is expected.
    QCOMPARE(proc.ProcessData(), error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(traces.Texts(PelTraceMgrLevel::Error), QStringList { error });
        // A refused range leaves no archive at all.
        QVERIFY(!QFile::exists(proc.particuleZipPath));
        return;
    }
    const QList<QByteArray> lines = ZipEntry(proc.particuleZipPath, "particules.csv").split('\n');
    QStringList written;
    // The first three lines are the HW_CONF line, an empty line and the ACQ_CONF line. Image lines
    // follow, and their characters 16 to 18 are the record number of a key shaped
    // xxxxxxxx-xxxxxx-002.
    for (const QByteArray& line : lines.mid(3))
        if (!line.isEmpty())
            written << QString::fromLatin1(line.mid(16, 3));
    QCOMPARE(written, keys);
    QVERIFY(lines[0].startsWith("HW_CONF,") && lines[1].isEmpty() && lines[2].startsWith("ACQ_CONF,"));
    // The sample's own fields go into metadata.ini as a [sample_metadata] section, with CRLF line
    // ends.
    QVERIFY(ZipEntry(proc.particuleZipPath, "metadata.ini").contains("\r\n[sample_metadata]\r\ncruise=Leg2\r\n"));
}

void TestProcessing::timeSampleRule_data()
{
    QTest::addColumn<QString>("constantdepth");
    QTest::addColumn<QString>("sampletype");
    QTest::addColumn<QByteArray>("firstLine"); // the image line of a record without pressure
    // Only sample type T with a numeric constant depth makes a time sample, whose records without
    // pressure take that depth. NaN, an empty depth or a lower-case t make a depth sample, which
    // writes nan there.
    QTest::newRow("time sample: the constant depth") << "12.5" << "T" << QByteArray("20211031-003000-001,12.5,1.5,1:");
    QTest::newRow("NaN depth: a depth sample") << "NaN" << "T" << QByteArray("20211031-003000-001,nan,1.5,1:");
    QTest::newRow("no depth: a depth sample") << "" << "T" << QByteArray("20211031-003000-001,nan,1.5,1:");
    QTest::newRow("type t: a depth sample") << "12.5" << "t" << QByteArray("20211031-003000-001,nan,1.5,1:");
}

void TestProcessing::timeSampleRule()
{
    QFETCH(QString, constantdepth);
    QFETCH(QString, sampletype);
    QFETCH(QByteArray, firstLine);
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    QVERIFY(ProcessingFixture::SetCells(path, 1, { { "constantdepth", constantdepth }, { "sampletype", sampletype } }));
    SampleDataProcessor proc(path, "time1");
    QVERIFY(proc.ProcessData());
    const QList<QByteArray> lines = ZipEntry(proc.particuleZipPath, "particules.csv").split('\n');
    QVERIFY2(lines.value(3).startsWith(firstLine), lines.value(3).constData());
    // A record with a pressure keeps its own depth, 10.5, in every row.
    QVERIFY(lines.value(4).startsWith("20211031-010500-002,10.5,")); // a pressure stays itself
}

void TestProcessing::processAndExportProject()
{
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    TraceLog traces;
    for (const char* id : { "depth1", "time1" }) {
        SampleDataProcessor proc(path, id);
        QVERIFY(proc.ProcessData());
        QCOMPARE(proc.particuleZipPath, QString("%1/vindata/%2/%2_Particule.zip").arg(path, id));
        // Line by line, so that a difference names its line.
        QCOMPARE(ZipEntry(proc.particuleZipPath, "particules.csv").split('\n'),
                 TestFiles::Read(kFixtures + id + "_particules.csv").split('\n'));
        QCOMPARE(ZipEntry(proc.particuleZipPath, "metadata.ini").split('\n'),
                 TestFiles::Read(kFixtures + id + "_metadata.ini").split('\n'));
        // An empty ModeFaults result means that none of the mode problems are found that an
        // archive written by plain QuaZip shows (see entriesRecordedReadable).
        QCOMPARE(ZipHeaders::ModeFaults(TestFiles::Read(proc.particuleZipPath)), QString());
    }
    const QStringList info = traces.Texts(PelTraceMgrLevel::Information);
    // Two information traces per sample, one at the start and one at the timed end, so four. The
    // duration varies, so only its shape is matched.
    QCOMPARE(info.size(), 4);
    QCOMPARE(info[0], QString("Start processing particules for sample depth1"));
    QVERIFY2(QRegularExpression("^Processed particules of depth1 in \\d+ms$").match(info[1]).hasMatch(),
             qPrintable(info[1]));
    QVERIFY(traces.Texts(PelTraceMgrLevel::Error).isEmpty());

    Project project;
    project.Load(path, true);
    QFile file;
    const QString odvPath = project.GetResultsDir().filePath(kFolder + "_odv.txt");
    OdvOpenFile(file, odvPath);
    OdvWriteHeader(file);
    OdvWriteProject(file, project); // the third sample has no archive: skipped
    file.close();
    const QByteArray odv = TestFiles::Read(odvPath);
    // CreateTime holds the moment of export, so only its shape is checked. It is then masked
    // before the comparison with the fixture.
    QVERIFY(QRegularExpression("<CreateTime>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d</CreateTime>")
                .match(QString::fromLatin1(odv)).hasMatch());
    QString why;
    QVERIFY2(SameOdv(WithoutCreateTime(odv), TestFiles::Read(kFixtures + "project_odv.txt"), &why), qPrintable(why));

    // The depth sample: black image and image without pressure in no bin, bins in numeric order.
    const QList<QByteArray> lines = odv.split('\n');
    QStringList depths;
    for (const QByteArray& line : lines.mid(7, 4))
        depths << QString::fromLatin1(line.split(';').value(11));
    QCOMPARE(depths, (QStringList { "2.5", "7.5", "12.5", "102.5" }));
}

void TestProcessing::failedArchiveWriteKeepsTheOldOne()
{
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    SampleDataProcessor proc(path, "depth1");
    QVERIFY(proc.ProcessData());
    // A second run over an existing archive must succeed and replace it.
    QVERIFY(proc.ProcessData()); // a second run replaces the archive
    const QByteArray good = TestFiles::Read(proc.particuleZipPath);

    // A folder in the archive's place cannot be replaced by a file.
    SampleDataProcessor blocked(path, "time1");
    // A folder with content stands at the archive's path, so writing the archive there fails with
    // EISDIR.
    QVERIFY(QDir().mkpath(blocked.particuleZipPath + "/keep"));
    TraceLog traces;
    QVERIFY(!blocked.ProcessData());
    // With the file system's reason.
    const QStringList errors = traces.Texts(PelTraceMgrLevel::Error);
    QCOMPARE(errors.size(), 1);
    // The error names the archive and ends with the system's text for EISDIR.
    QVERIFY2(errors[0].startsWith("SampleDataProcessor::ProcessData Unable to write the archive " + blocked.particuleZipPath)
                 && errors[0].endsWith(" : " + QString::fromLocal8Bit(std::strerror(EISDIR))),
             qPrintable(errors[0]));
    QVERIFY(QFileInfo(blocked.particuleZipPath + "/keep").isDir());
    // The folder keeps its content, and nothing else, such as a temporary file, is left beside it
    // in the sample folder.
    QCOMPARE(QDir(path + "/vindata/time1").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList { "time1_Particule.zip" });
    // The failure of one sample leaves another sample's archive byte for byte as it was.
    QCOMPARE(TestFiles::Read(proc.particuleZipPath), good);
}

void TestProcessing::refusedNamesWriteNothing_data()
{
    QTest::addColumn<QString>("profileid");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("error");
    // The sample id and the sequence file name must each be one plain file name. "..", a slash or
    // an empty name are refused before anything is written.
    QTest::newRow("sample id leaves vindata")
        << ".." << "depthseq" << "SampleDataProcessor::ProcessData sample id: Refused name \"..\" : not a plain file name";
    QTest::newRow("sample id with a slash")
        << "a/b" << "depthseq" << "SampleDataProcessor::ProcessData sample id: Refused name \"a/b\" : \"/\" in the name";
    QTest::newRow("sequence outside raw")
        << "depth1" << "../../elsewhere"
        << "SampleDataProcessor::ProcessData sequence name: Refused name \"../../elsewhere\" : \"/\" in the name";
    QTest::newRow("empty sequence") << "depth1" << ""
                                    << "SampleDataProcessor::ProcessData sequence name: Refused name \"\" : empty name";
}

void TestProcessing::refusedNamesWriteNothing()
{
    QFETCH(QString, profileid);
    QFETCH(QString, filename);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    QVERIFY(ProcessingFixture::SetCells(path, 0, { { "profileid", profileid }, { "filename", filename } }));
    TraceLog traces;
    SampleDataProcessor proc(path, profileid);
    QVERIFY(!proc.ProcessData());
    QCOMPARE(traces.Texts(PelTraceMgrLevel::Error), QStringList { error });
    QStringList written;
    // Searches the whole temporary tree, hidden files included, so a zip written anywhere, even
    // outside vindata, is found.
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (it.next().endsWith(".zip"))
            written << it.filePath();
    QCOMPARE(written, QStringList());
}

void TestProcessing::removedProjectIsNotMadeAgain()
{
    // Queued, then the operator removed the project folder.
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(!SampleDataProcessor(path, "depth1").ProcessData());
    QVERIFY(!SampleDataProcessor(path, "depth1").ProcessImages());
    // Neither call may create the folder again, for example by making the folders its output would
    // need.
    QVERIFY(!QFileInfo::exists(path));
}

void TestProcessing::odvWriteErrorThrows()
{
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    QVERIFY(SampleDataProcessor(path, "depth1").ProcessData());
    Project project;
    project.Load(path, true);
    // A full device refuses the header, and the text says why.
    QFile full;
    // /dev/full accepts the open but fails every write with ENOSPC, so the error appears at the
    // header and carries the system's text.
    OdvOpenFile(full, "/dev/full");
    try {
        OdvWriteHeader(full);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), "Unable to write ODV file /dev/full: " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }

    QFile file;
    // Opening a file in a missing folder does not throw. The header write then reports that the
    // file could not be created.
    OdvOpenFile(file, dir.path() + "/no/such/folder/x_odv.txt");
    try {
        OdvWriteHeader(file);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), "Unable to create ODV file " + dir.path() + "/no/such/folder/x_odv.txt");
    }
}

void TestProcessing::failedOdvExportKeepsTheFormerFile()
{
    QTemporaryDir dir;
    const QString path = MakeProject(dir);
    for (const char* id : { "depth1", "time1" })
        QVERIFY(SampleDataProcessor(path, id).ProcessData());
    Project project;
    project.Load(path, true);
    const QString results = project.GetResultsDir().path();
    const QString projectOdv = results + "/" + kFolder + "_odv.txt";
    // Two exports that succeed first, giving files that the failed exports below must leave alone.
    OdvExportProjectFile(project, projectOdv);
    OdvExportSampleFile(project, "time1");
    const QByteArray formerProject = TestFiles::Read(projectOdv);
    const QByteArray formerSample = TestFiles::Read(results + "/time1_odv.txt");
    QVERIFY(formerProject.contains("time1") && formerSample.contains("time1"));

    // The second sample's archive is damaged: the project export fails after
    // the first sample was written, the one-sample export at once.
    TestFiles::Write(path + "/vindata/time1/time1_Particule.zip", "not a zip");
    // The project export fails partway, after writing the first sample's part, and must still
    // leave the former file.
    QVERIFY_EXCEPTION_THROWN(OdvExportProjectFile(project, projectOdv), std::runtime_error);
    QVERIFY_EXCEPTION_THROWN(OdvExportSampleFile(project, "time1"), std::runtime_error);
    // Both former files stay byte for byte, and the listing holds only those two, so no partial or
    // temporary file remains.
    QCOMPARE(TestFiles::Read(projectOdv), formerProject);
    QCOMPARE(TestFiles::Read(results + "/time1_odv.txt"), formerSample);
    QCOMPARE(QDir(results).entryList(QDir::Files | QDir::Hidden),
             (QStringList { "time1_odv.txt", kFolder + "_odv.txt" }));

    // A folder that cannot take the file: the text names the export, not the file aside.
    try {
        OdvExportProjectFile(project, dir.path() + "/no/such/folder/x_odv.txt");
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString(e.what()), "Unable to create ODV file " + dir.path() + "/no/such/folder/x_odv.txt");
    }
}

void TestProcessing::largeEntryReadsBack_data()
{
    // How many helper threads of the deflate may start before starting fails
    // (-1: all), as when the system runs out of threads.
    QTest::addColumn<int>("startable");
    QTest::newRow("threads start") << -1;
    QTest::newRow("no thread starts") << 0;
    QTest::newRow("one thread starts, then none") << 1;
}

void TestProcessing::largeEntryReadsBack()
{
    QFETCH(int, startable);
    // An entry of several MiB deflates and reads back whole with its CRC,
    // whether or not the helper threads start.
    QByteArray text;
    // About 5 MiB of numbers separated by commas, with a newline every seventh, so it deflates
    // well but not to nothing.
    for (quint32 i = 0; text.size() < 5 * 1024 * 1024 + 123; ++i)
        text += QByteArray::number(i * 2654435761u % 100003) + (i % 7 ? ',' : '\n');
    QTemporaryDir dir;
    // Reads big.csv raw (the last argument of open), so the result is the compressed bytes. It
    // returns them only when the method is deflate, and is empty otherwise.
    const auto deflated = [&](const QString& path) {
        QuaZip zip(path);
        int method = 0;
        int level = 0;
        QuaZipFile f(&zip);
        if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile("big.csv")
            || !f.open(QIODevice::ReadOnly, &method, &level, true))
            return QByteArray();
        return method == Z_DEFLATED ? f.readAll() : QByteArray();
    };
    QVERIFY(VerifiedZip::Write(dir.path() + "/threads.zip", { { "big.csv", text } }));
    const QByteArray expected = deflated(dir.path() + "/threads.zip");
    // The compressed bytes must be under half the text, so the entry was truly deflated.
    QVERIFY(!expected.isEmpty() && expected.size() < text.size() / 2);

    // The deflate and the read-back each start their helpers; never more at
    // once than one per core besides the calling thread.
    int started = 0;
    std::atomic<int> running { 0 };
    std::atomic<int> mostAtOnce { 0 };
    // Replaces how the writer starts each helper thread. After startable starts it throws EAGAIN,
    // as a failed thread creation does, and every started thread counts how many run at once.
    ZipEntryWriter::SetThreadStarter([&](const std::function<void()>& work) {
        if (startable >= 0 && started >= startable)
            throw std::system_error(EAGAIN, std::generic_category(), "thread not started");
        ++started;
        return std::thread([&running, &mostAtOnce, work] {
            const int now = ++running;
            // Raises mostAtOnce to now unless it is already higher. compare_exchange_weak reloads
            // most when it fails, so the loop ends once mostAtOnce is at least now.
            for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
            }
            work();
            --running;
        });
    });
    // Puts back the default starter on every return, including an early return after a failed
    // QVERIFY.
    const auto restore = qScopeGuard([] { ZipEntryWriter::SetThreadStarter(nullptr); });
    const QString path = dir.path() + "/big.zip";
    QVERIFY(VerifiedZip::Write(path, { { "big.csv", text }, { "small.txt", "x" } }));
    if (startable < 0)
        QVERIFY(mostAtOnce < std::max(2, QThread::idealThreadCount()) && (started > 0 || QThread::idealThreadCount() < 2));
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdUnzip) && zip.setCurrentFile("big.csv"));
    QuaZipFile f(&zip);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text);
    f.close();
    QCOMPARE(f.getZipError(), UNZ_OK); // the CRC agrees
    // The slices of the threads that did not start were deflated all the same.
    QCOMPARE(deflated(path), expected);
}

void TestProcessing::deflatedEntriesReadBack_data()
{
    QTest::addColumn<ZipEntryWriter::Deflater>("deflater");
    QTest::newRow("libdeflate") << ZipEntryWriter::Deflater::Libdeflate;
    QTest::newRow("zlib") << ZipEntryWriter::Deflater::Zlib;
}

void TestProcessing::deflatedEntriesReadBack()
{
    QFETCH(ZipEntryWriter::Deflater, deflater);
    ZipEntryWriter::SetDeflater(deflater);
    // Puts libdeflate back, as the other tests expect, whichever deflater this row chose.
    const auto restore = qScopeGuard([] { ZipEntryWriter::SetDeflater(ZipEntryWriter::Deflater::Libdeflate); });
    // Entries of every shape the deflate joins slice by slice: empty, short,
    // one slice exactly, slices of noise (stored blocks, ending on a byte),
    // of zeros (one block each) and of text (many blocks), ending mid-slice.
    const int slice = 256 * 1024;
    // Three slices and one byte of pseudo-random bytes, so the last slice holds a single byte.
    QByteArray noise(3 * slice + 1, '\0');
    quint32 r = 12345;
    for (char& c : noise)
        c = char((r = r * 1103515245u + 12345u) >> 24);
    QByteArray text;
    for (quint32 i = 0; text.size() < 5 * 1024 * 1024 + 77; ++i)
        text += QByteArray::number(i * 2654435761u % 100003) + (i % 45 ? ',' : '\n');
    const QList<QPair<QString, QByteArray>> entries {
        { "empty.txt", QByteArray() },
        { "short.ini", "[a]\r\nb=c\r\n" },
        { "one slice.csv", text.left(slice) },
        { "noise.bin", noise },
        { "zeros.bin", QByteArray(2 * slice + 5, '\0') },
        { "particules.csv", text },
        { "empty again.txt", QByteArray() },
    };
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.zip";
    {
        ZipEntryWriter zip(path);
        QVERIFY(zip.Open());
        for (const auto& [name, data] : entries) {
            quint32 crc = 0;
            QVERIFY2(zip.Add(name, data.constData(), data.size(), &crc), qPrintable(zip.Error()));
            // Add reports the CRC-32 of the data, which must equal zlib's crc32 over the same
            // bytes. For the empty entries both are 0.
            QCOMPARE(crc, quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))));
        }
        QVERIFY2(zip.Close(), qPrintable(zip.Error()));
    }
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QCOMPARE(zip.getEntriesCount(), entries.size());
    int i = 0;
    // Entries must come back in the order they were added, each deflated (Z_DEFLATED is 8) with
    // its size, its data and a CRC that agrees.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++i) {
        const auto& [name, data] = entries[i];
        QuaZipFileInfo64 info;
        QVERIFY(zip.getCurrentFileInfo(&info));
        QCOMPARE(info.name, name);
        QCOMPARE(info.method, quint16(Z_DEFLATED));
        QCOMPARE(qint64(info.uncompressedSize), qint64(data.size()));
        QuaZipFile f(&zip);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), data);
        f.close();
        QCOMPARE(f.getZipError(), UNZ_OK); // the CRC agrees
        // Deflated, not merely stored: noise costs a few bytes per block.
        if (name == "noise.bin")
            QVERIFY(info.compressedSize < quint64(data.size()) + 1024);
        if (name == "zeros.bin")
            QVERIFY(info.compressedSize < quint64(data.size()) / 100);
        if (name == "particules.csv")
            QVERIFY(info.compressedSize < quint64(data.size()) / 2);
    }
    QCOMPARE(i, entries.size());
}

void TestProcessing::readBackFindsDamagedEntries_data()
{
    // A byte of stored data flipped in the source, which the copy finds as
    // it reads it, or in the copy once it is closed, which only the
    // read-back of the new archive can find: entries are copied as stored.
    // A stored entry too large to be checked in one piece is checked in
    // steps, where only its checksum can tell the damage.
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("damaged");
    QTest::addColumn<int>("size");
    // 65 MiB, past the size that the read-back checks in one piece, so these rows take the stepped
    // check.
    const int large = 65 * 1024 * 1024;
    QTest::newRow("deflated, intact") << int(Z_DEFLATED) << QString() << 300000;
    QTest::newRow("deflated, a byte of the source flipped") << int(Z_DEFLATED) << "source" << 300000;
    QTest::newRow("deflated, a byte of the copy flipped") << int(Z_DEFLATED) << "copy" << 300000;
    QTest::newRow("stored, intact") << 0 << QString() << 300000;
    QTest::newRow("stored, a byte of the source flipped") << 0 << "source" << 300000;
    QTest::newRow("stored, a byte of the copy flipped") << 0 << "copy" << 300000;
    QTest::newRow("large, stored, a byte of the source flipped") << 0 << "source" << large;
    QTest::newRow("large, stored, a byte of the copy flipped") << 0 << "copy" << large;
}

void TestProcessing::readBackFindsDamagedEntries()
{
    QFETCH(int, method);
    QFETCH(QString, damaged);
    QFETCH(int, size);
    QByteArray text;
    // About 300 000 bytes of numbers, then doubled until size is reached. Each row starts from the
    // same text.
    for (int i = 0; text.size() < 300000; ++i)
        text += QByteArray::number(i * 7919 % 1009) + ',';
    while (text.size() < size)
        text += text.left(size - text.size());
    QTemporaryDir dir;
    const QString source = dir.path() + "/source.zip";
    {
        ZipEntryWriter zip(source);
        QVERIFY(zip.Open());
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size())));
        // Method 0 stores the text as it is through AddRaw with its CRC; otherwise Add deflates
        // it.
        QVERIFY(method == 0 ? zip.AddRaw("a.csv", text, crc, text.size(), 0, QDateTime::currentDateTime())
                            : zip.Add("a.csv", text.constData(), text.size()));
        QVERIFY(zip.Close());
    }
    // The first entry's data follow its 30-byte local header and name.
    const auto flip = [](const QString& path) {
        QuaZip zip(path);
        QuaZipFileInfo64 info;
        QVERIFY(zip.open(QuaZip::mdUnzip) && zip.goToFirstFile() && zip.getCurrentFileInfo(&info));
        zip.close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The 30 fixed bytes of the local header plus the 5 of a.csv reach the data. The flipped
        // byte lies at half its compressed size.
        const qint64 at = 30 + 5 + qint64(info.compressedSize) / 2;
        QVERIFY(f.seek(at));
        const char c = f.read(1).at(0);
        QVERIFY(f.seek(at));
        QCOMPARE(f.write(QByteArray(1, char(c ^ 0x10))), qint64(1));
    };
    // Flipped before the copy reads the source, so AddEntriesOf must fail on it.
    if (damaged == "source")
        flip(source);
    // The hook changes the finished copy before it is read back, so only that read-back can find
    // the change.
    VerifiedZip::SetBeforeReadBack([&](const QString& written) {
        if (damaged == "copy")
            flip(written);
    });
    const auto restore = qScopeGuard([] { VerifiedZip::SetBeforeReadBack(nullptr); });
    const QString path = dir.path() + "/copy.zip";
    VerifiedZip::Stream copy(path);
    QVERIFY(copy.Open());
    QCOMPARE(copy.AddEntriesOf(source), damaged != "source");
    QString why;
    QCOMPARE(copy.Commit(false, &why), damaged.isEmpty());
    QCOMPARE(why, damaged == "source" ? "Unable to read the archive " + source
                          + " : the entry a.csv does not inflate to its size and checksum"
                      : damaged == "copy" ? "The archive " + path + " did not read back as written"
                                          : QString());
    // Success leaves the source and the copy. A failure leaves only the source, with no partial
    // copy.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), damaged.isEmpty() ? 2 : 1);
}

ZEM_TEST_MAIN(TestProcessing)
namespace {
// Text that deflates in many blocks, of at least n bytes.
QByteArray CsvText(int n)
{
    QByteArray text;
    for (quint32 i = 0; text.size() < n; ++i)
        text += QByteArray::number(i * 2654435761u % 100003) + (i % 45 ? ',' : '\n');
    return text;
}

// The compressed bytes of the archive's first entry.
QByteArray StoredBytes(const QString& path)
{
    QuaZip zip(path);
    QuaZipFile f(&zip);
    int method = 0;
    int level = 0;
    // The last argument of open reads the entry raw, so the result is the bytes as stored, not
    // inflated.
    if (!zip.open(QuaZip::mdUnzip) || !zip.goToFirstFile() || !f.open(QIODevice::ReadOnly, &method, &level, true))
        return QByteArray();
    return f.readAll();
}
}

void TestProcessing::deflatedAheadIsWhatAddWrites_data()
{
    QTest::addColumn<ZipEntryWriter::Deflater>("deflater");
    QTest::addColumn<int>("size");
    // Sizes around the slice size, for each deflater: empty, short, exactly one slice, and past
    // three slices.
    const int slice = int(ZipEntryWriter::SliceSize());
    for (const auto& [name, deflater] : { std::pair { "libdeflate", ZipEntryWriter::Deflater::Libdeflate },
                                          std::pair { "zlib", ZipEntryWriter::Deflater::Zlib } }) {
        QTest::addRow("%s, empty", name) << deflater << 0;
        QTest::addRow("%s, a vignette", name) << deflater << 3000;
        QTest::addRow("%s, one slice", name) << deflater << slice;
        QTest::addRow("%s, three slices and a bit", name) << deflater << 3 * slice + 17;
    }
}

void TestProcessing::deflatedAheadIsWhatAddWrites()
{
    QFETCH(ZipEntryWriter::Deflater, deflater);
    QFETCH(int, size);
    ZipEntryWriter::SetDeflater(deflater);
    const auto restore = qScopeGuard([] { ZipEntryWriter::SetDeflater(ZipEntryWriter::Deflater::Libdeflate); });
    // Deflated on the calling thread alone (as a measuring thread does) or
    // by the writer on every core: the same stored bytes, CRC and size.
    const QByteArray data = CsvText(size).left(size);
    ZipEntryWriter::Deflated ahead;
    const bool deflatedAhead = ZipEntryWriter::Deflate(data.constData(), data.size(), ahead, true);
    // zlib deflates a short entry as it writes it.
    QCOMPARE(deflatedAhead, deflater == ZipEntryWriter::Deflater::Libdeflate || size > ZipEntryWriter::SliceSize());
    if (!deflatedAhead)
        return;
    QTemporaryDir dir;
    VerifiedZip::Stream byAdd(dir.path() + "/add.zip");
    VerifiedZip::Stream byAhead(dir.path() + "/ahead.zip");
    QVERIFY(byAdd.Open() && byAdd.Add("a.csv", data) && byAdd.Commit(false));
    QVERIFY(byAhead.Open() && byAhead.AddDeflated("a.csv", ahead) && byAhead.Commit(false));
    // Both paths store the same bytes, and the archive made from the bytes deflated ahead still
    // holds the data.
    QCOMPARE(StoredBytes(dir.path() + "/ahead.zip"), StoredBytes(dir.path() + "/add.zip"));
    QVERIFY(VerifiedZip::Holds(dir.path() + "/ahead.zip", "a.csv", data));
}

void TestProcessing::readBackChecksEverySlice_data()
{
    // How the deflated slices of an entry of 3 slices and a bit are spoilt
    // before they are written; its CRC and size stay those of the data.
    QTest::addColumn<QString>("spoilt");
    QTest::newRow("intact") << QString();
    QTest::newRow("a byte of a text slice flipped") << "flipped text";
    QTest::newRow("a byte of a stored slice flipped") << "flipped noise";
    QTest::newRow("the first slice ends the stream") << "final";
    QTest::newRow("the third slice left out") << "dropped";
}

void TestProcessing::readBackChecksEverySlice()
{
    QFETCH(QString, spoilt);
    const qint64 slice = ZipEntryWriter::SliceSize();
    // Two slices of text, then noise, which is stored as it is: a flipped
    // byte there inflates to the right length.
    QByteArray data = CsvText(int(2 * slice)).left(int(2 * slice));
    quint32 r = 99;
    for (qint64 i = 0; i < slice + 99; ++i)
        data += char((r = r * 1103515245u + 12345u) >> 24);
    ZipEntryWriter::Deflated entry;
    QVERIFY(ZipEntryWriter::Deflate(data.constData(), data.size(), entry, false));
    QCOMPARE(int(entry.slices.size()), 4);
    QVERIFY(entry.independent);
    if (spoilt.startsWith("flipped")) {
        // Slice 1 is text and slice 2 is noise. Bit 2 of the middle compressed byte is flipped.
        QByteArray& bytes = entry.slices[spoilt == "flipped text" ? 1 : 2];
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x04);
    } else if (spoilt == "final") {
        // The first slice deflated as a whole entry of its own: its last
        // block ends the stream.
        ZipEntryWriter::Deflated alone;
        QVERIFY(ZipEntryWriter::Deflate(data.constData(), slice, alone, true));
        // A slice deflated as a whole entry is put first. Its last block ends the stream, so the
        // slices after it lie past the end.
        entry.slices[0] = alone.slices[0];
    } else if (spoilt == "dropped") {
        // With slice 2 dropped, the entry still claims the CRC and size of the full data, which
        // the shorter stream cannot give.
        entry.slices.erase(entry.slices.begin() + 2);
    }
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.zip";
    VerifiedZip::Stream zip(path);
    QVERIFY(zip.Open());
    QVERIFY(zip.AddDeflated("particules.csv", entry));
    QString why;
    QCOMPARE(zip.Commit(false, &why), spoilt.isEmpty());
    QCOMPARE(why, spoilt.isEmpty() ? QString() : "The archive " + path + " did not read back as written");
    // Nothing stood at the path before, so a refused commit leaves no file at all.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), spoilt.isEmpty() ? QStringList { "a.zip" } : QStringList());
    if (spoilt.isEmpty())
        QVERIFY(VerifiedZip::Holds(path, "particules.csv", data));
}

namespace {
// Bytes that deflate hardly at all.
QByteArray Noise(int n, quint32 seed)
{
    QByteArray bytes(n, '\0');
    // The same generator as the noise above. Its bytes deflate hardly at all, so the blocks are
    // stored.
    for (char& c : bytes)
        c = char((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
}

// The data of the two entries of more than 64 MiB, made once for the whole
// run: noise, and zeros after 3 MiB of noise (which deflate to several steps
// of the read-back).
const QByteArray& LargeNoise()
{
    // Function-local statics build the 65 MiB buffers once, on first use, and keep them for the
    // rest of the run.
    static const QByteArray bytes = Noise(65 * 1024 * 1024 + 3, 7);
    return bytes;
}

const QByteArray& LargeSparse()
{
    static const QByteArray bytes = Noise(3 * 1024 * 1024, 11) + QByteArray(62 * 1024 * 1024 + 5, '\0');
    return bytes;
}

// The second one deflated by zlib as Add would (its slices do not inflate
// alone), once for the whole run.
const ZipEntryWriter::Deflated& LargeDeflated()
{
    static const ZipEntryWriter::Deflated deflated = [] {
        // Switches to zlib for this one Deflate, then back to libdeflate. The static is built
        // once, so later calls do not touch the setting.
        ZipEntryWriter::SetDeflater(ZipEntryWriter::Deflater::Zlib);
        ZipEntryWriter::Deflated d;
        ZipEntryWriter::Deflate(LargeSparse().constData(), LargeSparse().size(), d, false);
        ZipEntryWriter::SetDeflater(ZipEntryWriter::Deflater::Libdeflate);
        return d;
    }();
    return deflated;
}
}

void TestProcessing::readBackChecksEveryHeader_data()
{
    // Which entry of which archive is damaged (each way the read-back reads
    // an entry), and one byte of which header field: its lowest bit (the
    // least change), a size also in its top byte (a claim of gigabytes), a
    // name in the case of a letter. The time and date are checked too: the
    // local header repeats them, and a change there means the file is not as
    // written; so are the system that made the entry and its attributes,
    // which unzip applies to the files it extracts.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<ZipHeaders::Part>("part");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("mask");
    using P = ZipHeaders::Part;
    // Each field is given by its record kind, its byte offset within the record, and the bits
    // flipped there.
    const struct {
        const char* name;
        P part;
        int at;
        int mask;
    } fields[] = {
        { "local header: signature", P::Local, 0, 0x01 },
        { "local header: version needed", P::Local, 4, 0x01 },
        { "local header: flags", P::Local, 6, 0x01 },
        { "local header: method", P::Local, 8, 0x01 },
        { "local header: time", P::Local, 10, 0x01 },
        { "local header: date", P::Local, 12, 0x01 },
        { "local header: CRC-32", P::Local, 14, 0x01 },
        { "local header: compressed size", P::Local, 18, 0x01 },
        { "local header: compressed size, top byte", P::Local, 21, 0x80 },
        { "local header: size", P::Local, 22, 0x01 },
        { "local header: size, top byte", P::Local, 25, 0x80 },
        { "local header: name length", P::Local, 26, 0x01 },
        { "local header: extra field length", P::Local, 28, 0x01 },
        { "local header: name", P::Local, 30, 0x20 },
        { "data descriptor: signature", P::Descriptor, 0, 0x01 },
        { "data descriptor: CRC-32", P::Descriptor, 4, 0x01 },
        { "data descriptor: compressed size", P::Descriptor, 8, 0x01 },
        { "data descriptor: size", P::Descriptor, 12, 0x01 },
        { "central directory: signature", P::Central, 0, 0x01 },
        { "central directory: system that made it", P::Central, 5, 0x01 },
        { "central directory: version needed", P::Central, 6, 0x01 },
        { "central directory: flags", P::Central, 8, 0x01 },
        { "central directory: method", P::Central, 10, 0x01 },
        { "central directory: time", P::Central, 12, 0x01 },
        { "central directory: date", P::Central, 14, 0x01 },
        { "central directory: CRC-32", P::Central, 16, 0x01 },
        { "central directory: compressed size", P::Central, 20, 0x01 },
        { "central directory: compressed size, top byte", P::Central, 23, 0x80 },
        { "central directory: size", P::Central, 24, 0x01 },
        { "central directory: size, top byte", P::Central, 27, 0x80 },
        { "central directory: name length", P::Central, 28, 0x01 },
        { "central directory: extra field length", P::Central, 30, 0x01 },
        { "central directory: comment length", P::Central, 32, 0x01 },
        { "central directory: disk", P::Central, 34, 0x01 },
        { "central directory: MS-DOS attributes", P::Central, 38, 0x01 },
        { "central directory: mode", P::Central, 40, 0x01 },
        { "central directory: local header offset", P::Central, 42, 0x01 },
        { "central directory: name", P::Central, 46, 0x20 },
        { "end record: signature", P::End, 0, 0x01 },
        { "end record: disk", P::End, 4, 0x01 },
        { "end record: directory's disk", P::End, 6, 0x01 },
        { "end record: entries on the disk", P::End, 8, 0x01 },
        { "end record: entries", P::End, 10, 0x01 },
        { "end record: directory size", P::End, 12, 0x01 },
        { "end record: directory offset", P::End, 16, 0x01 },
        { "end record: comment length", P::End, 20, 0x01 },
        { "zip64 end record: signature", P::Zip64End, 0, 0x01 },
        { "zip64 end record: its size", P::Zip64End, 4, 0x01 },
        { "zip64 end record: version made by", P::Zip64End, 12, 0x01 },
        { "zip64 end record: version needed", P::Zip64End, 14, 0x01 },
        { "zip64 end record: disk", P::Zip64End, 16, 0x01 },
        { "zip64 end record: directory's disk", P::Zip64End, 20, 0x01 },
        { "zip64 end record: entries on the disk", P::Zip64End, 24, 0x01 },
        { "zip64 end record: entries", P::Zip64End, 32, 0x01 },
        { "zip64 end record: directory size", P::Zip64End, 40, 0x01 },
        { "zip64 end record: directory offset", P::Zip64End, 48, 0x01 },
        { "zip64 locator: signature", P::Zip64Locator, 0, 0x01 },
        { "zip64 locator: disk", P::Zip64Locator, 4, 0x01 },
        { "zip64 locator: zip64 end record's offset", P::Zip64Locator, 8, 0x01 },
        { "zip64 locator: disks", P::Zip64Locator, 16, 0x01 },
    };
    // The central directory and the end record are read before any entry,
    // the same way whatever the entry: an entry of more than 64 MiB (read in
    // steps, its local header and descriptor apart) takes the entry's rows
    // only, and a stored one, whose headers the same lines read, is only
    // read back intact. An archive of more than 65535 entries ends with the
    // zip64 records, which hold the number that the end record cannot: it
    // takes their rows and those of the end record's entry counts and
    // directory offset (QuaZip would see 65535 entries should the read-back
    // miss a damage there, and never reads that offset).
    for (const char* shape : { "sliced", "zlib, deflated ahead", "zlib, deflated as written", "copied, stored",
                               "large, deflated", "large, stored", "zip64" }) {
        // Each shape gets an intact row (except zip64) and one row per field that the shape can
        // damage.
        const QByteArray s(shape);
        if (s != "zip64") // entriesPastTheEndRecordsCount writes it intact
            QTest::addRow("%s, intact", shape) << QString(shape) << P::Local << -1 << 0;
        for (const auto& f : fields) {
            const bool zip64 = f.part == P::Zip64End || f.part == P::Zip64Locator;
            const bool endNumber = f.part == P::End && (f.at == 8 || f.at == 10 || f.at == 16);
            // "large, stored" keeps only its intact row, and the large shapes skip directory and
            // end record fields. zip64 takes only the zip64 records and the end record's counts
            // and directory offset, and no other shape takes zip64 rows.
            if (s == "large, stored" || (s.startsWith("large") && (f.part == P::Central || f.part == P::End))
                || (s == "zip64") != (zip64 || (s == "zip64" && endNumber)))
                continue;
            QTest::addRow("%s, %s", shape, f.name) << QString(shape) << f.part << f.at << f.mask;
        }
    }
}

void TestProcessing::readBackChecksEveryHeader()
{
    QFETCH(QString, shape);
    QFETCH(ZipHeaders::Part, part);
    QFETCH(int, at);
    QFETCH(int, mask);
    // Each archive holds three entries: the second one is damaged, or the
    // first where zlib deflated it as it went into the file.
    const int target = shape.endsWith("as written") ? 0 : 1;
    ZipEntryWriter::SetDeflater(shape.startsWith("zlib") ? ZipEntryWriter::Deflater::Zlib
                                                         : ZipEntryWriter::Deflater::Libdeflate);
    bool damaged = false;
    VerifiedZip::SetBeforeReadBack([&](const QString& written) {
        QFile f(written);
        char c = 0;
        if (at < 0 || !f.open(QIODevice::ReadWrite))
            return;
        // Finds the target entry's record of that kind in the file as written and flips the mask
        // bits of its byte at. Rows with at -1 leave the file intact.
        const qint64 offset = ZipHeaders::Offset(f.readAll(), part, target) + at;
        // An offset below at means no such record was found, so damaged stays false and the row
        // fails at QVERIFY(damaged).
        damaged = offset >= at && f.seek(offset) && f.getChar(&c) && f.seek(offset) && f.putChar(char(c ^ mask));
    });
    const auto restore = qScopeGuard([] {
        VerifiedZip::SetBeforeReadBack(nullptr);
        ZipEntryWriter::SetDeflater(ZipEntryWriter::Deflater::Libdeflate);
    });
    // How each entry goes in: added, deflated ahead (by zlib, the large
    // one), or copied from a former archive that holds it stored.
    enum class How { Add, Ahead, Copied };
    struct Entry {
        QString name;
        QByteArray data;
        How how;
    };
    QList<Entry> entries;
    const Entry last { "b.ini", "[b]\r\n", How::Add };
    if (shape == "large, deflated")
        entries = { { "a.txt", "first entry", How::Add }, { "big.csv", LargeSparse(), How::Ahead }, last };
    else if (shape == "large, stored")
        entries = { { "frame.raw", LargeNoise(), How::Copied }, { "big.csv", LargeSparse(), How::Ahead }, last };
    else if (shape == "copied, stored")
        entries = { { "a.txt", "first entry", How::Copied }, { "frame.png", Noise(300000, 7), How::Copied },
                    { "b.ini", "[b]\r\n", How::Copied } };
    else if (shape == "zip64")
        for (int i = 0; i < 65536 + 10; ++i)
            entries.append({ QString("img/%1.vig").arg(i), QByteArray::number(i), How::Add });
    else
        entries = { { "a.txt", "first entry", How::Add },
                    { "particules.csv", CsvText(int(3 * ZipEntryWriter::SliceSize() - 1000)), How::Add }, last };

    QTemporaryDir dir;
    // A former file stands at the path. A refused commit must leave its content, while a sound
    // commit replaces it.
    const QString path = TestFiles::Write(dir.path() + "/archive.zip", "former archive");
    QStringList files { "archive.zip" };
    VerifiedZip::Stream zip(path);
    QVERIFY(zip.Open());
    // Entries marked Copied are first written stored into a source archive, then copied in by
    // AddEntriesOf. Added and deflated-ahead entries follow them.
    if (entries[0].how == How::Copied) {
        const QString source = dir.path() + "/source.zip";
        files << "source.zip";
        ZipEntryWriter former(source);
        QVERIFY(former.Open());
        for (const Entry& e : entries) {
            const auto bytes = reinterpret_cast<const Bytef*>(e.data.constData());
            const quint32 crc = quint32(crc32(0, bytes, uInt(e.data.size())));
            if (e.how == How::Copied)
                QVERIFY(former.AddRaw(e.name, e.data, crc, e.data.size(), 0, QDateTime::currentDateTime()));
        }
        QVERIFY(former.Close());
        QVERIFY(zip.AddEntriesOf(source));
    }
    for (const Entry& e : entries) {
        if (e.how == How::Add)
            QVERIFY(zip.Add(e.name, e.data));
        else if (e.how == How::Ahead)
            QVERIFY(zip.AddDeflated(e.name, LargeDeflated()));
    }
    QString why;
    const bool committed = zip.Commit(true, &why);
    // Either way the folder holds only the expected files, with no temporary left by the commit.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files);
    if (at < 0) {
        QVERIFY2(committed, qPrintable(why));
        QuaZip written(path);
        QVERIFY(written.open(QuaZip::mdUnzip));
        QCOMPARE(written.getEntriesCount(), entries.size());
        int i = 0;
        for (bool more = written.goToFirstFile(); more; more = written.goToNextFile(), ++i) {
            QuaZipFile f(&written);
            QCOMPARE(written.getCurrentFileName(), entries[i].name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll() == entries[i].data);
            f.close();
            QCOMPARE(f.getZipError(), UNZ_OK);
        }
        QCOMPARE(i, entries.size());
        return;
    }
    QVERIFY(damaged);
    QVERIFY(!committed);
    QCOMPARE(why, "The archive " + path + " did not read back as written");
    // The refused commit leaves the former content in place.
    QCOMPARE(TestFiles::Read(path), QByteArray("former archive"));
}

void TestProcessing::damagedSizeCostsNoMemory_data()
{
    // The compressed size of particules.csv in the central directory, its
    // top byte changed: read back by slices it would claim 2 GB more, read
    // back whole (zlib) about 110 MB more, within what a whole entry may
    // take. The size of the central directory in the end record, its top
    // bit set: 2 GB more.
    QTest::addColumn<QString>("deflater");
    QTest::addColumn<ZipHeaders::Part>("part");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("mask");
    QTest::newRow("read back by slices") << "libdeflate" << ZipHeaders::Part::Central << 23 << 0x80;
    QTest::newRow("read back whole") << "zlib" << ZipHeaders::Part::Central << 23 << 0x07;
    QTest::newRow("the end record's directory size") << "libdeflate" << ZipHeaders::Part::End << 15 << 0x80;
}

void TestProcessing::damagedSizeCostsNoMemory()
{
    QFETCH(QString, deflater);
    QFETCH(ZipHeaders::Part, part);
    QFETCH(int, at);
    QFETCH(int, mask);
    // The same archive written in a process of its own, sound then damaged
    // before its read-back: the damaged commit fails and costs what the sound
    // one does, not what the damaged size claims.
    QTemporaryDir dir;
    const QString path = dir.path() + "/archive.zip";
    // The helper writes and commits the archive in its own process and prints its result and peak
    // memory. The arguments -1 and 0 ask for no damage.
    const HelperRun sound = RunHelper(ZEM_ZIP_READBACK_HELPER, { path, deflater, "-1", "0" });
    QVERIFY2(sound.peakKib > 0 && sound.lines.contains("result 1"), qPrintable(sound.lines.join('\n')));
    const QByteArray written = TestFiles::Read(path);
    // The header is found in the sound file, and the damaged run flips the bits of mask at header
    // + at.
    const qint64 header = ZipHeaders::Offset(written, part, 1);
    QVERIFY(header > 0);
    const HelperRun damaged = RunHelper(ZEM_ZIP_READBACK_HELPER,
                                        { path, deflater, QString::number(header + at), QString::number(mask) });
    QVERIFY2(damaged.peakKib > 0 && damaged.lines.contains("result 0"), qPrintable(damaged.lines.join('\n')));
    QVERIFY(damaged.lines.contains("The archive " + path + " did not read back as written"));
    QCOMPARE(TestFiles::Read(path), written);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { "archive.zip" });
    qInfo("peak memory: sound commit %ld KiB, damaged %ld KiB", sound.peakKib, damaged.peakKib);
    // The damaged run may take at most 64 MiB more at its peak than the sound one, far below the
    // gigabytes that the changed size claims.
    QVERIFY2(damaged.peakKib < sound.peakKib + 64 * 1024,
             qPrintable(QString("%1 KiB against %2 KiB").arg(damaged.peakKib).arg(sound.peakKib)));
}

void TestProcessing::entriesPastTheEndRecordsCount()
{
    // More entries than the end record counts (65535, as a sequence's
    // vignettes may be): the archive ends with the zip64 end record and its
    // locator, which the read-back reads in its place.
    const int count = 65536 + 10;
    QTemporaryDir dir;
    const QString path = dir.path() + "/images.zip";
    VerifiedZip::Stream zip(path);
    QVERIFY(zip.Open());
    for (int i = 0; i < count; ++i)
        zip.Add(QString("img/%1.vig").arg(i), QByteArray::number(i));
    QString why;
    QVERIFY2(zip.Commit(false, &why), qPrintable(why));
    // The tail holds the zip64 end record (56 bytes), its locator (20 bytes) and the end record
    // (22 bytes).
    const QByteArray tail = TestFiles::Read(path).right(56 + 20 + 22);
    QCOMPARE(ZipHeaders::Le(tail, 0, 4), 0x06064b50u);
    // The end record's entry count, at its offset 10, holds 0xFFFF, so readers take the count from
    // the zip64 record.
    QCOMPARE(ZipHeaders::Le(tail, 56 + 20 + 10, 2), 0xFFFFu);
    QuaZip written(path);
    QVERIFY(written.open(QuaZip::mdUnzip));
    // QuaZip reads the full count through the zip64 records.
    QCOMPARE(written.getEntriesCount(), count);
    QVERIFY(VerifiedZip::Holds(path, QString("img/%1.vig").arg(count - 1), QByteArray::number(count - 1)));
    // A source read through those records, to the last entry.
    ZipSource source(path);
    QVERIFY2(source.Open(), qPrintable(source.Error()));
    QCOMPARE(int(source.Entries().size()), count);
    QCOMPARE(source.Names().last(), QString("img/%1.vig").arg(count - 1));
    QVERIFY2(source.Read(source.Entries().back()), qPrintable(source.Error()));
}

void TestProcessing::entriesRecordedReadable_data()
{
    // How the archive is written: whole, streamed (one entry deflated
    // ahead), with the entries of an older archive copied in, or that older
    // archive itself marked in place.
    QTest::addColumn<QString>("how");
    QTest::newRow("written whole") << "whole";
    QTest::newRow("streamed") << "streamed";
    QTest::newRow("entries of an older archive copied in") << "copied";
    QTest::newRow("an older archive marked in place") << "marked";
}

void TestProcessing::entriesRecordedReadable()
{
    QFETCH(QString, how);
    // An archive of an older version: QuaZip left every mode 0, which unzip
    // applies (nobody may read what it extracts). A folder entry among them.
    const QList<VerifiedZip::Entry> entries { { "img/", QByteArray() },
                                              { "img/a.vig", "vignette" },
                                              { "particules.csv", CsvText(300000) } };
    QTemporaryDir dir;
    const QString older = dir.path() + "/older.zip";
    {
        QuaZip zip(older);
        QVERIFY(zip.open(QuaZip::mdCreate));
        for (const VerifiedZip::Entry& e : entries) {
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.name)));
            QCOMPARE(f.write(e.data), qint64(e.data.size()));
            f.close();
        }
        zip.close();
        QCOMPARE(zip.getZipError(), ZIP_OK);
    }
    // The older archive must show mode faults, or the rows below would prove nothing.
    QVERIFY(!ZipHeaders::ModeFaults(TestFiles::Read(older)).isEmpty());

    const QString path = dir.path() + "/new.zip";
    QString why;
    if (how == "whole") {
        QVERIFY(VerifiedZip::Write(path, entries, &why));
    } else if (how == "streamed" || how == "copied") {
        VerifiedZip::Stream zip(path);
        QVERIFY(zip.Open());
        if (how == "copied") {
            QVERIFY2(zip.AddEntriesOf(older), qPrintable(zip.Error()));
        } else {
            ZipEntryWriter::Deflated ahead;
            const QByteArray& last = entries[2].data;
            QVERIFY(ZipEntryWriter::Deflate(last.constData(), last.size(), ahead, false));
            QVERIFY(zip.Add(entries[0].name, entries[0].data) && zip.Add(entries[1].name, entries[1].data));
            QVERIFY(zip.AddDeflated(entries[2].name, ahead));
        }
        QVERIFY2(zip.Commit(false, &why), qPrintable(why));
    } else {
        QVERIFY(QFile::copy(older, path));
        // MarkModes rewrites the older archive in place.
        QVERIFY2(ZipEntryWriter::MarkModes(path, &why), qPrintable(why));
        // Only the system and the attributes of each record changed.
        QByteArray was = TestFiles::Read(older);
        QByteArray now = TestFiles::Read(path);
        QCOMPARE(now.size(), was.size());
        for (int i = 0; i < entries.size(); ++i) {
            const qint64 record = ZipHeaders::Offset(now, ZipHeaders::Part::Central, i);
            QVERIFY(record > 0);
            // Bytes 5, 38 to 39 and 40 to 41 of each directory record hold the system that made
            // it, the MS-DOS attributes and the mode. Copying those from the new file must make
            // the two files equal.
            for (qint64 at : { record + 5, record + 38, record + 39, record + 40, record + 41 })
                was[int(at)] = now[int(at)];
        }
        QVERIFY(now == was);
    }
    // Every way of writing, the marking included, must leave no mode fault, and every entry must
    // read back its data.
    QCOMPARE(ZipHeaders::ModeFaults(TestFiles::Read(path)), QString());
    for (const VerifiedZip::Entry& e : entries)
        QVERIFY2(VerifiedZip::Holds(path, e.name, e.data), qPrintable(e.name));
}

void TestProcessing::damagedSourceRefusedAsItIsCopied_data()
{
    // A source archive of three entries, one byte of its second entry's
    // headers or data, or of its end record, changed: the copy refuses it
    // with the reason, before it sizes anything by what was damaged.
    QTest::addColumn<ZipHeaders::Part>("part");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("reason");
    using P = ZipHeaders::Part;
    const QString claims = "the entry b.csv claims more bytes than the archive holds";
    const QString local = "the entry b.csv does not match its local header";
    const QString data = "the entry b.csv does not inflate to its size and checksum";
    const QString misplaced = "its directory does not lie where its end record places it";
    // Bit 30 or 31 of the compressed size claims a gigabyte or more, more than the file holds. A
    // low bit only disagrees with the local header.
    QTest::newRow("directory: compressed size, bit 30") << P::Central << 23 << 0x40 << claims;
    QTest::newRow("directory: compressed size, bit 31") << P::Central << 23 << 0x80 << claims;
    QTest::newRow("directory: compressed size, lowest bit") << P::Central << 20 << 0x01 << local;
    QTest::newRow("directory: size") << P::Central << 24 << 0x01 << local;
    QTest::newRow("directory: size, top byte") << P::Central << 27 << 0x80 << local;
    QTest::newRow("directory: CRC-32") << P::Central << 16 << 0x01 << local;
    QTest::newRow("directory: local header offset") << P::Central << 42 << 0x01 << local;
    // Byte 45 is the top byte of the local header offset, and 0x40 there points a gigabyte into
    // the file, past its end.
    QTest::newRow("directory: local header offset, past the data") << P::Central << 45 << 0x40 << claims;
    QTest::newRow("local header: signature") << P::Local << 0 << 0x01 << local;
    QTest::newRow("local header: flags") << P::Local << 6 << 0x01 << local;
    QTest::newRow("local header: method") << P::Local << 8 << 0x01 << local;
    QTest::newRow("local header: name length") << P::Local << 26 << 0x01 << local;
    QTest::newRow("local header: name") << P::Local << 30 << 0x20 << local;
    // A byte 1000 into b.csv's deflated data: the headers agree, but the inflated result fails its
    // size and checksum.
    QTest::newRow("data") << P::Local << 30 + 5 + 1000 << 0x10 << data;
    // A change to the end record's directory size, offset or entry count places the directory
    // where it does not lie.
    QTest::newRow("end record: directory size") << P::End << 12 << 0x01 << misplaced;
    QTest::newRow("end record: directory size, top byte") << P::End << 15 << 0x80 << misplaced;
    QTest::newRow("end record: directory offset") << P::End << 16 << 0x01 << misplaced;
    QTest::newRow("end record: entries") << P::End << 10 << 0x01 << misplaced;
}

void TestProcessing::damagedSourceRefusedAsItIsCopied()
{
    QFETCH(ZipHeaders::Part, part);
    QFETCH(int, at);
    QFETCH(int, mask);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString source = dir.path() + "/source.zip";
    {
        ZipEntryWriter zip(source);
        QVERIFY(zip.Open());
        const QByteArray text = CsvText(300000);
        QVERIFY(zip.Add("a.txt", "first", 5) && zip.Add("b.csv", text.constData(), text.size())
                && zip.Add("c.ini", "[c]\r\n", 5) && zip.Close());
    }
    QByteArray bytes = TestFiles::Read(source);
    // Offset of the second entry's record of that kind (b.csv), plus the field's byte.
    const qint64 offset = ZipHeaders::Offset(bytes, part, 1) + at;
    QVERIFY(offset >= at);
    bytes[int(offset)] = char(bytes[int(offset)] ^ mask);
    TestFiles::Write(source, bytes);
    CopyRefused(source, reason);
    // The refused copy leaves the source exactly as damaged.
    QCOMPARE(TestFiles::Read(source), bytes);
}

void TestProcessing::soundSourceCopied_data()
{
    // Source archives as other sound writers make them, and their entries
    // in the order of their directory.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("data");
    const QByteArray text = CsvText(300000);
    const QList<ZipHeaders::Entry> entries { ZipHeaders::Stored("img/a.vig", "vignette"),
                                             ZipHeaders::Deflated("particules.csv", text),
                                             ZipHeaders::Deflated("img/b.vig", "another vignette") };
    // As a writer that streams stores its entries: the local headers leave
    // checksum and sizes at 0, a data descriptor after the data holds them.
    // Two entries share a name, as a merge of sequences whose images have
    // the same names leaves them: both are copied.
    QList<ZipHeaders::Entry> sameName = entries;
    sameName[2].name = "img/a.vig";
    QTest::newRow("streamed, two entries of one name")
        << ZipHeaders::Build(sameName, ZipHeaders::Streamed)
        << QStringList { "img/a.vig", "particules.csv", "img/a.vig" }
        << QByteArrayList { "vignette", text, "another vignette" };
    // Nothing asks a directory to list the entries in the order they lie.
    QTest::newRow("directory in another order than the entries")
        << WithDirectoryIn(ZipHeaders::Build(entries), { 2, 0, 1 })
        << QStringList { "img/b.vig", "img/a.vig", "particules.csv" }
        << QByteArrayList { "another vignette", "vignette", text };
}

void TestProcessing::soundSourceCopied()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, data);
    QTemporaryDir dir;
    const QString source = TestFiles::Write(dir.path() + "/source.zip", archive);
    const QString path = dir.path() + "/copy.zip";
    VerifiedZip::Stream copy(path);
    QVERIFY(copy.Open());
    QVERIFY2(copy.AddEntriesOf(source), qPrintable(copy.Error()));
    QString why;
    QVERIFY2(copy.Commit(false, &why), qPrintable(why));
    // Names follow the directory order, duplicates included.
    QCOMPARE(copy.Names(), names);
    QuaZip written(path);
    QVERIFY(written.open(QuaZip::mdUnzip));
    QByteArrayList read;
    for (bool more = written.goToFirstFile(); more; more = written.goToNextFile()) {
        QuaZipFile f(&written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        read << f.readAll();
        f.close();
        QCOMPARE(f.getZipError(), UNZ_OK);
    }
    QCOMPARE(read, data);
}

void TestProcessing::unsoundSourceRefused_data()
{
    // Archives that no sound writer makes, refused as damaged before the
    // copy sizes anything by them: directory records that point at one
    // entry (each copied would write the entry once more), and a zip64 end
    // record whose two entry counts were raised together (2^40 entries
    // claimed in a directory of two records).
    QTest::addColumn<QList<ZipHeaders::Entry>>("entries");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("reason");
    ZipHeaders::Entry twice = ZipHeaders::Deflated("img/a.vig", QByteArray(100000, 'v'));
    // records = 2 has Build write two directory records for this one entry.
    twice.records = 2;
    QTest::newRow("two directory records of one entry")
        << QList<ZipHeaders::Entry> { ZipHeaders::Deflated("img/0.vig", "first"), twice } << int(ZipHeaders::Plain)
        << "the entry img/a.vig overlaps another entry";
    QTest::newRow("zip64 end record, both entry counts raised")
        << QList<ZipHeaders::Entry> { ZipHeaders::Deflated("img/0.vig", "first"),
                                      ZipHeaders::Deflated("img/1.vig", "second") }
        << int(ZipHeaders::Zip64) << "its directory does not lie where its end record places it";
}

void TestProcessing::unsoundSourceRefused()
{
    QFETCH(QList<ZipHeaders::Entry>, entries);
    QFETCH(int, layout);
    QFETCH(QString, reason);
    QByteArray bytes = ZipHeaders::Build(entries, layout);
    if (layout & ZipHeaders::Zip64) {
        const qint64 zip64 = ZipHeaders::Offset(bytes, ZipHeaders::Part::Zip64End, 0);
        QVERIFY(zip64 > 0);
        // Sets byte 5 of the 8-byte counts at 24 and 32 to 1, adding 2^40 to each, so the two
        // entry counts still agree with each other.
        for (int at : { 24, 32 })
            bytes[int(zip64 + at + 5)] = char(1);
    }
    QTemporaryDir dir;
    CopyRefused(TestFiles::Write(dir.path() + "/source.zip", bytes), reason);
}

void TestProcessing::inflatingStopsPastTheClaimedSize()
{
    // 64 MiB of zeros deflated to some 64 KB, claiming 9 MiB (more than an
    // entry checked whole): refused once the data pass 9 MiB, not after
    // inflating the whole step read (a few MB of such data make GB).
    const qint64 claimed = 9 * 1024 * 1024;
    ZipHeaders::Entry bomb = ZipHeaders::Zeros("img/bomb.raw", 64 * 1024 * 1024);
    // The header claims 9 MiB, while the data inflate to 64 MiB.
    bomb.size = quint64(claimed);
    QTemporaryDir dir;
    const QString path = TestFiles::Write(dir.path() + "/bomb.zip", ZipHeaders::Build({ bomb }));
    ZipSource source(path);
    QVERIFY2(source.Open(), qPrintable(source.Error()));
    // Check on the opened source finds the mismatch and names the entry.
    QVERIFY(!source.Check());
    QCOMPARE(source.Error(), QString("the entry img/bomb.raw does not inflate to its size and checksum"));

    QFile file(path);
    // Seeks past the 30-byte local header and the name to the deflated data.
    QVERIFY(file.open(QIODevice::ReadOnly) && file.seek(30 + bomb.name.size()));
    qint64 made = 0;
    // Checks the deflated data (method 8) in steps of 4 MiB. It must report Damaged, with made
    // giving how many bytes it inflated.
    QCOMPARE(ZipFormat::CheckInSteps(file, bomb.data.size(), 8, claimed, bomb.crc, 4 * 1024 * 1024, {}, &made),
             ZipFormat::StepCheck::Damaged);
    // Inflating stops within 1 MiB past the 9 MiB claimed, rather than going on through the 64 MiB
    // the data hold.
    QVERIFY2(made > claimed && made <= claimed + 1024 * 1024, qPrintable(QString::number(made)));
}

#include "test_processing.moc"
