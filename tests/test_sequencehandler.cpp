/*
 * Tests how SequenceHandler reads a sequence's data file. Each test writes bytes to
 * raw/<name>/<name>_data.txt in a temporary project, builds a handler on that project, calls
 * ReadDataFile and checks the handler's records, key index, reference classes, missing-pressure
 * count and configuration maps. Describe folds all of these into one line, so each row of
 * lines_data states the whole outcome of a read as one string. Other tests cover a failed open
 * after a good read, a second read, a long file that must match its lines read one by one, and
 * stDataRaw's class list on its own.
 */
#include "project/Project.h"
#include "project/SequenceHandler.h"

#include "TestFiles.h"
#include "TestSandbox.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

// A hardware line with exactly 24 values after its tag; the rows below expect no map from it, and
// 25 keyed values once a 25th value follows.
const QByteArray kHw24 = "HW_CONF,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12,c13,c14,c15,c16,c17,c18,c19,c20,c21,c22,c23,c24";
// The acquisition line's 21 values, the first padded with spaces, which the rows expect to be kept
// untrimmed as ' name '.
const QByteArray kAcq = "ACQ_CONF, name ,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16,a17,a18,a19,a20,a21";

// A project folder holding one sequence whose data file has the given bytes.
struct SequenceFolder {
    QTemporaryDir dir;
    // Only its path is set. Each test declares the folder before its handler, so the project the
    // handler points to outlives it.
    Project project;
    SequenceFolder(const QString& name, const QByteArray& bytes)
    {
        project.path = dir.path();
        QDir().mkpath(dir.path() + "/raw/" + name);
        QFile f(dir.path() + "/raw/" + name + "/" + name + "_data.txt");
        // A short or failed write stops the whole test program through qFatal, not only the
        // current test.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write the data file");
    }
};

// A NaN pressure prints as the word nan, which is how the expected strings write a missing
// pressure.
QString Num(double v)
{
    return std::isnan(v) ? QStringLiteral("nan") : QString::number(v);
}

// What a read gave, in one comparable line.
QString Describe(const SequenceHandler& h)
{
    // One item per record as kind:pressure/flag/refCount1/refCount2, with a zero flag shown as
    // '-'. For example, O:nan/1/0/-1 is kind O, NaN pressure, flag '1', refCount1 0 and refCount2
    // -1.
    QStringList recs;
    for (const SequenceHandler::stDataRaw& r : h.records)
        recs << QStringLiteral("%1:%2/%3/%4/%5").arg(QChar(r.kind)).arg(Num(r.pressure)).arg(QChar(r.flag ? r.flag : '-'))
                    .arg(r.refCount1).arg(r.refCount2);
    QStringList index;
    // Only the last character of each key is printed, which is enough for the keys used here. 7>1
    // means the key ending in 7 points to record 1.
    for (const auto& [key, i] : h.keyIndex)
        index << QStringLiteral("%1>%2").arg(QString::fromLatin1(key.right(1))).arg(i);
    const SequenceHandler::ConfMap hw = h.GetHwConf();
    const SequenceHandler::ConfMap acq = h.GetAcqConf();
    // '-' marks a name absent from a map; the map's size is printed as well, so an empty map can
    // be told apart.
    const auto at = [](const SequenceHandler::ConfMap& m, const char* k) {
        const auto it = m.find(k);
        return it == m.end() ? QStringLiteral("-") : QString::fromLatin1(it->second);
    };
    return QStringLiteral("[%1] index[%2] ref %3/%4 missing %5 hw %6 '%7' '%8' acq %9 '%10'")
        .arg(recs.join(' '), index.join(' '))
        .arg(h.refClass1).arg(h.refClass2).arg(h.missingPressureCount)
        .arg(hw.size()).arg(at(hw, "Camera_ref"), at(hw, "Operator_email"))
        .arg(acq.size()).arg(at(acq, "Configuration_name"));
}

} // namespace

class TestSequenceHandler : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void fixtureSequence();
    void sizeClassList();
    void failedOpenKeepsRecords();
    void secondReadStartsAfresh();
    void longFileReadsAsItsLines();
};

void TestSequenceHandler::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("debug"); // expected debug message, if any
    QTest::addColumn<QString>("expected");

    const QString noConf = QStringLiteral(" hw 0 '-' '-' acq 0 '-'");
    // The line is refused and its third comma's position is logged, yet ReadDataFile still
    // succeeds with no record.
    QTest::newRow("third comma at index 9 skipped")
        << QByteArray("20210,1,2,1:64,1,1,1;81,1,1,1;\n")
        << QString("SequenceHandler::stDataRaw::InitFromString invalid pos3=9")
        << "[] index[] ref -999/-999 missing 0" + noConf;
    QTest::newRow("two commas skipped with -1")
        << QByteArray("20210612-101500-001,1,2\n")
        << QString("SequenceHandler::stDataRaw::InitFromString invalid pos3=-1")
        << "[] index[] ref -999/-999 missing 0" + noConf;
    QTest::newRow("blank lines skipped silently")
        << QByteArray("\n   \r\n\n") << QString()
        << "[] index[] ref -999/-999 missing 0" + noConf;
    // nan reads as NaN and counts as missing, while abc and an empty field both read 0 and are not
    // counted, hence missing 1.
    QTest::newRow("nan counts, abc and empty read 0 and do not")
        << QByteArray("20210612-101500-001,nan,1,1:\n20210612-101500-002,abc,1,1:\n20210612-101500-003,,1,1:\n")
        << QString()
        << "[O:nan/1/0/-1 O:0/1/0/-1 O:0/1/0/-1] index[1>0 2>1 3>2] ref -999/-999 missing 1" + noConf;
    QTest::newRow("data part beginning with O or E, or none")
        << QByteArray("20210612-101500-001,1,2,1:OVER\n20210612-101500-002,1,2,0:ERR\n20210612-101500-003,1,2,")
        << QString()
        << "[E:1/1/0/-1 Y:1/0/0/-1 O:1/-/0/-1] index[1>0 2>1 3>2] ref -999/-999 missing 0" + noConf;
    // The first record's two items set refClass1/refClass2 to 64/81 and its counts to 3/1. Later
    // records with one item get refCount1 only when their class is 64, and -1 for refCount2.
    QTest::newRow("one item with ';' sets refCount1 of refClass1 only")
        << QByteArray("20210612-101500-001,1,2,1:64,3,1,1;81,1,1,1;\n"
                      "20210612-101500-002,1,2,1:64,5,1,1;\n"
                      "20210612-101500-003,1,2,1:81,5,1,1;\n"
                      "20210612-101500-004,1,2,1:64,5,1,1\n")
        << QString()
        << "[O:1/1/3/1 O:1/1/5/-1 O:1/1/0/-1 O:1/1/0/-1] index[1>0 2>1 3>2 4>3] ref 64/81 missing 0" + noConf;
    // ",,,;,,,;" has its second ';' at index 7, so it sets no classes; the next record sets 64/81.
    // The third, with the same classes in the other order, is expected to get 0/-1.
    QTest::newRow("reference classes need the second ';' at 11 or later")
        << QByteArray("20210612-101500-001,1,2,1:,,,;,,,;\n"
                      "20210612-101500-002,1,2,1:64,3,1,1;81,1,1,1;\n"
                      "20210612-101500-003,1,2,1:81,2,1,1;64,1,1,1;\n")
        << QString()
        << "[O:1/1/0/-1 O:1/1/3/1 O:1/1/0/-1] index[1>0 2>1 3>2] ref 64/81 missing 0" + noConf;
    QTest::newRow("same key twice: both records, index on the later")
        << QByteArray("20210612-101500-007,1,2,1:\n20210612-101500-007,3,2,1:\n") << QString()
        << "[O:1/1/0/-1 O:3/1/0/-1] index[7>1] ref -999/-999 missing 0" + noConf;
    QTest::newRow("hardware line of 24 values: empty map")
        << QByteArray(kHw24 + "\n") << QString()
        << "[] index[] ref -999/-999 missing 0" + noConf;
    QTest::newRow("hardware 26 values: last ignored, values trimmed; acquisition kept as is")
        << QByteArray(kHw24 + ", op@x ,extra\n" + kAcq + "\n") << QString()
        << "[] index[] ref -999/-999 missing 0 hw 25 'c1' 'op@x' acq 21 ' name '";
    // kHw24.mid(10) drops "HW_CONF,c1", so "second" becomes the first value of the later line,
    // which replaces the whole earlier map.
    QTest::newRow("two hardware lines: the later one")
        << QByteArray(kHw24 + ",first\nHW_CONF,second" + kHw24.mid(10) + ",x\n") << QString()
        << "[] index[] ref -999/-999 missing 0 hw 25 'second' 'x' acq 0 '-'";
}

void TestSequenceHandler::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, debug);
    QFETCH(QString, expected);

    SequenceFolder folder("seq", bytes);
    SequenceHandler h("seq", &folder.project);
    // The expected message must be registered before the read that emits it.
    if (!debug.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(debug));
    QVERIFY(h.ReadDataFile());
    QCOMPARE(Describe(h), expected);
}

void TestSequenceHandler::fixtureSequence()
{
    SequenceFolder folder("seq01", TestFiles::Read(ZEM_FIXTURES_DIR "/sequence/seq01_data.txt"));
    SequenceHandler h("seq01", &folder.project);
    QVERIFY(h.DataFileExists());
    QCOMPARE(h.GetDataFilePath(), folder.dir.path() + "/raw/seq01/seq01_data.txt");
    QVERIFY(h.ReadDataFile());

    // The index entry 5>5 and the six records mean the key ending in 5 appears twice, and the
    // index keeps the later record.
    QCOMPARE(Describe(h), QString("[O:1.25/1/3/1 O:1.26/0/0/0 O:nan/1/5/2 E:2.5/1/0/-1 O:2.75/1/0/-1 O:2.8/1/7/1] "
                                  "index[1>0 2>1 3>2 4>3 5>5] ref 64/81 missing 1 "
                                  "hw 25 'ZEM6LP0042' 'op@example.org' acq 21 'ACQ_STD'"));
    const SequenceHandler::stDataRaw& first = h.records.front();
    QCOMPARE(first.key, QByteArray("20210612-101500-001"));
    QCOMPARE(first.value2, 3.5);
    QCOMPARE(first.data, QByteArray("64,3,120.5,0.25;81,1,98,0.1;102,2,80,0.05;")); // no CR
    QCOMPARE(h.GetHwConf().at("Aa"), QByteArray("0.0032"));
    QCOMPARE(h.GetHwConf().at("Image_volume"), QByteArray("0.56"));
    QCOMPARE(h.GetAcqConf().at("Embedded_recognition"), QByteArray("0"));
    QVERIFY(h.GetAcqConf().count("No_such_name") == 0);
}

void TestSequenceHandler::sizeClassList()
{
    SequenceHandler::stDataRaw r;
    // Of the four items, only 64 and 81 come out as classes; "64x" and "9,1,2" add nothing.
    QVERIFY(r.InitFromString("20210612-101500-001,1,2,1:64,3,120.5,0.25;81,1,98,0.1;64x;9,1,2;"));
    const QMap<int, SequenceHandler::stDataClass> classes = r.GetClasses();
    QCOMPARE(classes.keys(), (QList<int> { 64, 81 }));
    QCOMPARE(classes[64].count, 3);
    QCOMPARE(classes[64].value3, 120.5);
    QCOMPARE(classes[64].value4, 0.25);
    QCOMPARE(classes[81].count, 1);

    // Without any ';' the reader takes no counts, yet the one item is a class.
    QVERIFY(r.InitFromString("20210612-101500-002,1,2,1:64,3,1,1"));
    QCOMPARE(r.GetClasses().keys(), QList<int> { 64 });
}

void TestSequenceHandler::failedOpenKeepsRecords()
{
    SequenceFolder folder("seq01", TestFiles::Read(ZEM_FIXTURES_DIR "/sequence/seq01_data.txt"));
    SequenceHandler h("seq01", &folder.project);
    QVERIFY(h.ReadDataFile());
    const QString before = Describe(h);
    // Removing the file makes the next open fail.
    QVERIFY(QFile::remove(h.GetDataFilePath()));
    QVERIFY(!h.DataFileExists());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^SequenceHandler::ReadDataFile erreur open \".*seq01_data.txt\" "));
    QVERIFY(!h.ReadDataFile());
    // The six records of the first read are still there after the failed read.
    QCOMPARE(h.records.size(), size_t(6));
    // The reference classes are reset before the open, as the reader always does.
    QCOMPARE(Describe(h), QString(before).replace("ref 64/81", "ref -999/-999"));
}

void TestSequenceHandler::secondReadStartsAfresh()
{
    SequenceFolder folder("seq01", TestFiles::Read(ZEM_FIXTURES_DIR "/sequence/seq01_data.txt"));
    SequenceHandler h("seq01", &folder.project);
    QVERIFY(h.ReadDataFile());
    // The data file is replaced with a single record and no configuration lines.
    TestFiles::Write(h.GetDataFilePath(), "20210612-101600-009,nan,1,1:\n");
    QVERIFY(h.ReadDataFile());
    // Records and counts are new; the configuration lines stay, the file has none.
    QCOMPARE(Describe(h), QString("[O:nan/1/0/-1] index[9>0] ref -999/-999 missing 1 "
                                  "hw 25 'ZEM6LP0042' 'op@example.org' acq 21 'ACQ_STD'"));
}

void TestSequenceHandler::longFileReadsAsItsLines()
{
    // Megabytes of lines of every length, CR LF or LF, some blank or
    // refused, keys mostly rising (one falls back, one comes twice), the last
    // line without its line feed: the records are those of the lines read one
    // by one, wherever the file is cut while it is read.
    QByteArray bytes = kHw24 + ",op@x\r\n" + kAcq + "\r\n";
    QList<QByteArray> lines;
    // Lines are added until the file reaches 9 MiB.
    for (int i = 0; bytes.size() < 9 * 1024 * 1024; ++i) {
        // i == 500 gives second 3, a key lower than its neighbours. i == 900 reuses second 899, so
        // that key appears twice.
        const int second = i == 500 ? 3 : i == 900 ? 899 : i;
        // For example, i = 42 gives the key 20210612-100042-42.
        QByteArray line = "20210612-" + QByteArray::number(100000 + second) + "-" + QByteArray::number(second) + ","
            + QByteArray::number(i % 997 * 0.5) + ",12.5," + QByteArray::number(i % 2) + ":";
        // Between 10 and 239 items per line, so line lengths spread widely across the file.
        for (int c = 0; c < 10 + (i * 7919) % 230; ++c)
            line += QByteArray::number(c + 1) + "," + QByteArray::number((i + c) % 97) + ",40.5,0.25;";
        // Every thousandth line is blank, and the next one is refused the same way as in the first
        // row of lines_data.
        if (i % 1000 == 7)
            line = "   ";
        if (i % 1000 == 8)
            line = "20210,1,2,1:64,1,1,1;";
        lines << line;
        bytes += line + (i % 3 ? "\r\n" : "\n");
    }
    // The last line is left without its line end.
    bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    SequenceFolder folder("seq", bytes);
    SequenceHandler h("seq", &folder.project);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("invalid pos3=9"));
    QVERIFY(h.ReadDataFile());

    std::vector<SequenceHandler::stDataRaw> expected;
    std::map<QByteArray, int> index;
    // The expected records come from reading each line on its own; trimming removes the CR of CR
    // LF lines.
    for (const QByteArray& line : lines) {
        SequenceHandler::stDataRaw r;
        if (r.InitFromString(line.trimmed())) {
            expected.push_back(r);
            // A later duplicate key overwrites the earlier entry, which the handler's index is
            // expected to do too.
            index[r.key] = int(expected.size()) - 1;
        }
    }
    QCOMPARE(h.records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const SequenceHandler::stDataRaw& got = h.records[i];
        QCOMPARE(got.key, expected[i].key);
        QCOMPARE(got.pressure, expected[i].pressure);
        QCOMPARE(got.flag, expected[i].flag);
        QCOMPARE(got.data, expected[i].data);
    }
    QVERIFY(h.keyIndex == index);
    // 25 hardware values (kHw24's 24 plus op@x) and 21 acquisition values.
    QCOMPARE(h.GetHwConf().size(), size_t(25));
    QCOMPARE(h.GetAcqConf().size(), size_t(21));
}

ZEM_TEST_MAIN(TestSequenceHandler)
#include "test_sequencehandler.moc"
