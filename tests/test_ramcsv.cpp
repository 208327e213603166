/*
 * Exercises RAMCsv, a semicolon-separated table held in memory as a trimmed header list and rows
 * of string cells, through loading, editing and saving. Each test builds a table either with
 * LoadFile on bytes that TestFiles wrote, or with SetColumns and AddRow. It then checks header,
 * rows and GetValue. For a bad row, column or cell, GetValue returns a message string instead of
 * failing. Saved files are compared byte for byte: UTF-8 with CR LF line ends and nan cells filled
 * in, and no stray file is left when opening fails.
 */
#include "project/Project.h"
#include "project/RAMCsv.h"

#include "TestFiles.h"
#include "TestSandbox.h"

#include <QDir>
#include <QFile>

class TestRAMCsv : public QObject {
    Q_OBJECT
private slots:
    // Data-driven: each row gives the raw file bytes and the header, row count and first cell that
    // LoadFile must produce from them.
    void loadShapes_data();
    void loadShapes();
    void nanCellsWrittenAndReadBack();
    void shortRowKeepsItsCells();
    void duplicateColumnsAddressTheLaterOne();
    void editingOperations();
    void windowsTableReadAsWindows1252();
    void savedAsUtf8WithCrLf();
    void failedSaveLeavesFileAndMemory();
};

void TestRAMCsv::loadShapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("firstCell"); // row 0, column "a" ("" when no rows)

    // An empty file still yields a header of one empty name, so the table has one column and no
    // rows.
    QTest::newRow("empty file: one unnamed column") << QByteArray() << QStringList{""} << 0 << QString();
    // Reading stops at the first empty line, so the x;y line after it is never loaded.
    QTest::newRow("empty second line ends the table")
        << QByteArray("a;b\n\nx;y\n") << QStringList{"a", "b"} << 0 << QString();
    // Header names are trimmed but cell text keeps its spaces, so row 0, column a reads " x ".
    QTest::newRow("header trimmed, cells not")
        << QByteArray(" a ;b\n x ;y\n") << QStringList{"a", "b"} << 1 << QString(" x ");
    QTest::newRow("LF") << QByteArray("a;b\n1;2\n3;4\n") << QStringList{"a", "b"} << 2 << QString("1");
    QTest::newRow("CR LF reads like LF")
        << QByteArray("a;b\r\n1;2\r\n3;4\r\n") << QStringList{"a", "b"} << 2 << QString("1");
    // The empty line is still detected once its CR is dropped, so \r\n\r\n ends the table after
    // one row.
    QTest::newRow("CR LF empty line ends the table")
        << QByteArray("a;b\r\n1;2\r\n\r\n3;4\r\n") << QStringList{"a", "b"} << 1 << QString("1");
    QTest::newRow("no line end at the end") << QByteArray("a;b\n1;2") << QStringList{"a", "b"} << 1 << QString("1");
    QTest::newRow("UTF-8 signature skipped")
        << QByteArray("\xEF\xBB\xBF" "a;b\n1;2\n") << QStringList{"a", "b"} << 1 << QString("1");
}

void TestRAMCsv::loadShapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, header);
    QFETCH(int, rowCount);
    QFETCH(QString, firstCell);

    RAMCsv t(";");
    // TestFiles::Write returns the path it wrote, and LoadFile reads that path.
    QVERIFY(t.LoadFile(TestFiles::Write("t.txt", bytes)));
    QCOMPARE(t.header, header);
    QCOMPARE(t.rows.size(), rowCount);
    if (rowCount > 0) {
        QCOMPARE(t.GetValue(0, "a"), firstCell);
        // The CR of a CR LF line end must not cling to the last cell of the last row.
        QVERIFY(!t.rows.last().last().endsWith('\r'));
    }
}

void TestRAMCsv::nanCellsWrittenAndReadBack()
{
    RAMCsv t(";");
    // Cells in these columns that are empty or blank are written as nan on save and read as nan on
    // load.
    t.nanColumns = QStringList{"aa", "exp"};
    t.SetColumns({"id", "aa", "exp", "note"});
    const uint32_t r = t.AddRow();
    t.SetValue(r, "id", "s1");
    t.rows[int(r)][2] = "  "; // a blank, as a hand-edited file may hold
    // Saving also rewrites the blank aa and exp cells in memory, as the GetValue checks after it
    // show; note is not a nan column, so it stays empty.
    QVERIFY(t.SaveFile("t.txt"));
    QCOMPARE(TestFiles::Read("t.txt"), QByteArray("id;aa;exp;note\r\ns1;nan;nan;\r\n"));
    QCOMPARE(t.GetValue(r, "aa"), QString("nan"));
    QCOMPARE(t.GetValue(r, "exp"), QString("nan"));

    RAMCsv back(";");
    back.nanColumns = t.nanColumns;
    // On load, the empty aa cell and the single-space exp cell both become nan.
    QVERIFY(back.LoadFile(TestFiles::Write("in.txt", "id;aa;exp;note\ns1;; ;\n")));
    QCOMPARE(back.GetValue(0, "aa"), QString("nan"));
    QCOMPARE(back.GetValue(0, "exp"), QString("nan"));
    QCOMPARE(back.GetValue(0, "note"), QString(""));
}

void TestRAMCsv::shortRowKeepsItsCells()
{
    RAMCsv t(";");
    // The last row has three cells under six columns, and it is kept short rather than padded.
    QVERIFY(t.LoadFile(TestFiles::Write("t.txt", "a;b;c;d;e;f\n1;2;3;4;5;6\n1;2;3;4;5;6\n1;2;3;4;5;6\n1;2;3\n")));
    // A column that exists but lies past the row's end gives this message, with row 3 and column
    // index 5.
    QCOMPARE(t.GetValue(3, "f"), QString("Missing colmun id R3C5"));
    // A row index equal to the row count, here 4 data rows, is out of range.
    QCOMPARE(t.GetValue(4, "a"), QString("Invalid row id 4>=4"));
    QCOMPARE(t.GetValue(0, "zz"), QString("Invalid column name"));
    // SetValue past a short row's end logs the same message through qDebug, and the later checks
    // show that it changes nothing.
    QTest::ignoreMessage(QtDebugMsg, "Missing colmun id R3C5");
    t.SetValue(3, "f", "x");
    t.AddColumn("g");
    QCOMPARE(t.rows[3].size(), 4); // a short row receives the new cell at its own end
    QVERIFY(t.SaveFile("out.txt"));
    // The short row is saved as it stands plus the appended empty g cell, giving 1;2;3; with
    // nothing written for d to f.
    QVERIFY(TestFiles::Read("out.txt").endsWith("\r\n1;2;3;\r\n"));
}

void TestRAMCsv::duplicateColumnsAddressTheLaterOne()
{
    RAMCsv t(";");
    // With header k;k, lookups by name resolve to the later of the two equal names, which is
    // column index 1.
    QVERIFY(t.LoadFile(TestFiles::Write("t.txt", "k;k\nA;b\nc;b\n")));
    QCOMPARE(t.GetValue(0, "k"), QString("b"));
    // Locate returns the first row whose k cell equals b, here row 0; A lies in the shadowed first
    // column, so it is not found.
    QCOMPARE(t.Locate("k", "b"), 0);
    QCOMPARE(t.Locate("k", "A"), -1);
    // CountValues counts each distinct value of the column: b appears in both rows.
    QCOMPARE(t.CountValues("k"), (QMap<QString, int>{{"b", 2}}));
    t.SetValue(1, "k", "  z ");
    // The value is stored trimmed, and only the second cell changes.
    QCOMPARE(t.rows[1], (QStringList{"c", "z"}));
}

void TestRAMCsv::editingOperations()
{
    RAMCsv t(";");
    // SetColumns trims names the same way LoadFile does.
    t.SetColumns({" id ", "v"});
    QCOMPARE(t.header, (QStringList{"id", "v"}));
    // AddRow returns the new row's index and gives every column an empty cell, as row 2's second
    // cell shows.
    for (int i = 0; i < 4; ++i)
        t.SetValue(t.AddRow(), "id", QString("s%1").arg(i));
    QCOMPARE(t.rows[2], (QStringList{"s2", ""}));
    QCOMPARE(t.Locate("id", "S1"), -1); // case-sensitive
    QCOMPARE(t.Locate("id", "s1"), 1);
    QTest::ignoreMessage(QtDebugMsg, "RAMCsv::Locate Invalid column name");
    // An unknown column makes Locate log a message and return -1.
    QCOMPARE(t.Locate("nope", "s1"), -1);

    // Adding a name that is already in the header once trimmed leaves the header unchanged.
    t.AddColumn(" v ");
    QCOMPARE(t.header.size(), 2);

    // RemoveRow with an index equal to the count logs a message and removes nothing.
    QTest::ignoreMessage(QtDebugMsg, "Invalid row id 4>=4");
    t.RemoveRow(4);
    QCOMPARE(t.rows.size(), 4);
    // Row 3 is removed before row 0, so each index still refers to the intended row; s1 and s2
    // remain, with s1 as row 0.
    t.RemoveRow(3);
    t.RemoveRow(0);
    QCOMPARE(t.GetValue(0, "id"), QString("s1"));
    QCOMPARE(t.rows.size(), 2);

    // Replacing the columns drops every row, and the old names no longer resolve.
    t.SetColumns({"x"});
    QVERIFY(t.rows.isEmpty());
    QCOMPARE(t.GetValue(0, "id"), QString("Invalid column name"));
}

void TestRAMCsv::windowsTableReadAsWindows1252()
{
    RAMCsv t(";");
    // LoadFile decodes this fixture as Windows-1252, so the degree sign arrives as the proper
    // character.
    QVERIFY(t.LoadFile(QStringLiteral(ZEM_FIXTURES_DIR "/ramcsv/header_windows1252.txt")));
    QCOMPARE(t.rows.size(), 2);
    QCOMPARE(t.GetValue(0, "latitude"), QString::fromUtf8("43°41.5"));
    QCOMPARE(t.GetValue(1, "aa"), QString("0.0023"));

    // Once saved it is UTF-8, and reads back the same.
    QVERIFY(t.SaveFile("utf8.txt"));
    // The degree sign is stored as its two-byte UTF-8 form, C2 B0.
    QVERIFY(TestFiles::Read("utf8.txt").contains("43\xC2\xB0" "41.5"));
    RAMCsv back(";");
    QVERIFY(back.LoadFile("utf8.txt"));
    // Reloading the UTF-8 file gives an identical header and rows.
    QCOMPARE(back.rows, t.rows);
    QCOMPARE(back.header, t.header);
}

void TestRAMCsv::savedAsUtf8WithCrLf()
{
    RAMCsv t(";");
    t.SetColumns({"comment"});
    t.SetValue(t.AddRow(), "comment", QString::fromUtf8("µm été"));
    QVERIFY(t.SaveFile("t.txt"));
    // No signature is written before the header, and every line, the last one included, ends in CR
    // LF.
    QCOMPARE(TestFiles::Read("t.txt"), QByteArray("comment\r\n") + QString::fromUtf8("µm été").toUtf8() + "\r\n");
}

void TestRAMCsv::failedSaveLeavesFileAndMemory()
{
    Project p; // its table has the sample header nan columns
    p.meta.SetColumns({"profileid", "aa"});
    p.meta.AddRow();
    // The directory named missing does not exist, so opening fails, the path is logged and
    // SaveFile returns false.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^RAMCsv::SaveFile can't open file .*missing/h.txt"));
    QVERIFY(!p.meta.SaveFile("missing/h.txt"));
    // The failed save leaves the aa cell empty in memory; no nan is written into it.
    QCOMPARE(p.meta.GetValue(0, "aa"), QString(""));

    // A save that fails leaves no partial file behind in place of the table.
    QVERIFY(QDir().mkdir("h.txt"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^RAMCsv::SaveFile can't open file .*h.txt"));
    QVERIFY(!p.meta.SaveFile("h.txt"));
    QVERIFY(QFileInfo("h.txt").isDir());
    // No file whose name starts with h.txt is left beside the directory.
    QCOMPARE(QDir().entryList({"h.txt*"}, QDir::Files), QStringList());
}

ZEM_TEST_MAIN(TestRAMCsv)
#include "test_ramcsv.moc"
