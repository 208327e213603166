/*
 * Exercises the project's file-safety helpers with Qt Test: SafePath's name checks and its probes
 * of what stands at a path, SafeFile's rewrite of a whole file, FileWrite's refusal of buffered
 * devices and its block writer, FileCopy in its two ways, and SafeIniFile against the text
 * QSettings writes. Full-disk failures are made with a FileSizeLimit held in a nested scope: while
 * it lives, writes past the given byte count fail. Every such case checks that the reason reported
 * equals FileSizeLimit::Reason() and that what remains is the old content, or no file at all. Each
 * data function feeds named rows to the slot of the same name without _data, and each row works in
 * its own QTemporaryDir, so rows share no files.
 */
#include "core/FileCopy.h"
#include "core/FileWrite.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/PelTraceMgrShutdown.h"
#include "core/SafeFile.h"
#include "core/SafeIniFile.h"
#include "core/SafePath.h"

#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "TestSandbox.h"

// Each private slot is one case; QTest runs a slot that has a matching _data slot once for each
// row of that data.
class TestSafePath : public QObject {
    Q_OBJECT
private slots:
    void join_data();
    void join();
    void noFolderRefusesEverything();
    void whatStandsAtAPath_data();
    void whatStandsAtAPath();
    void cutWriteKeepsTheOldFile();
    void rewriteKeepsPermissionsAndLinks_data();
    void rewriteKeepsPermissionsAndLinks();
    void bufferedFileIsRefused();
    void blocksKeepOrderAndTheReason();
    void blocksLeftUnflushedAreWrittenOrTraced();
    void copy_data();
    void copy();
    void copyOnAFullDiskSaysWhy_data();
    void copyOnAFullDiskSaysWhy();
    void iniTextIsWhatQSettingsWrites_data();
    void iniTextIsWhatQSettingsWrites();
    void iniOnAFullDiskSaysWhy();
};

// Only four rows are accepted: a plain name, one with a blank and a non-ASCII letter, one with two
// dots inside a component, and a slash path with subfolders allowed. Everything empty, absolute or
// climbing is refused, as is any name holding a backslash, an empty or dot component, a trailing
// slash or a control character.
void TestSafePath::join_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QString>("expected"); // relative to the folder; empty = refused

    QTest::newRow("plain") << "HW_CTD_A1.txt" << false << "HW_CTD_A1.txt";
    QTest::newRow("blank and utf8 kept") << "ACQ µ 1.txt" << false << "ACQ µ 1.txt";
    QTest::newRow("dots inside kept") << "a..b.txt" << false << "a..b.txt";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("dot") << "." << false << "";
    QTest::newRow("dotdot") << ".." << false << "";
    QTest::newRow("slash alone") << "/" << true << "";
    QTest::newRow("absolute") << "/etc/passwd" << true << "";
    // A backslash is refused even with subfolders off, so a name cannot carry a separator of the
    // other convention as a plain character.
    QTest::newRow("backslash") << "..\\x.txt" << false << "";
    QTest::newRow("slash without subfolders") << "sub/x.txt" << false << "";
    QTest::newRow("climb") << "../x.txt" << true << "";
    QTest::newRow("climb inside") << "a/../../x.txt" << true << "";
    // Refused although it would end inside the folder: a '..' component is refused wherever it
    // stands, not only when it climbs out.
    QTest::newRow("dotdot staying inside") << "a/../x.txt" << true << "";
    QTest::newRow("dot component") << "a/./x.txt" << true << "";
    QTest::newRow("empty component") << "a//x.txt" << true << "";
    QTest::newRow("trailing slash") << "a/" << true << "";
    QTest::newRow("line feed") << "a\nb" << false << "";
    // Built from QChar(0): a literal with an embedded nul would be cut at it when turned into a
    // QString, leaving an empty name instead.
    QTest::newRow("nul") << QString(QChar(0)) + "x" << false << "";
    QTest::newRow("delete char") << QString(QChar(0x7f)) << false << "";
    QTest::newRow("subfolder allowed") << "seq1/img.png" << true << "seq1/img.png";
}

// The config folder is never created, so Join is judged on the name's text alone. An accepted name
// comes back after the folder and one slash, unchanged: "seq1/img.png" gives
// <tmp>/config/seq1/img.png.
void TestSafePath::join()
{
    QFETCH(QString, name);
    QFETCH(bool, subfolders);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QString error;
    const QString got = SafePath::Join(dir.path() + "/config", name, &error, subfolders);
    if (expected.isEmpty()) {
        // On a wrong acceptance, the path Join returned is printed.
        QVERIFY2(got.isEmpty(), qPrintable(got));
        // A refusal empties the result and fills error with a text that begins with Refused name
        // and a quote.
        QVERIFY(error.startsWith("Refused name \""));
    } else {
        QCOMPARE(got, dir.path() + "/config/" + expected);
    }
}

// An empty folder, as when no project is open, refuses even a name that would otherwise pass, and
// error says why.
void TestSafePath::noFolderRefusesEverything()
{
    QString error;
    QVERIFY(SafePath::Join(QString(), "cruise_info.txt", &error).isEmpty());
    QVERIFY(error.contains("no project open"));
}

void TestSafePath::whatStandsAtAPath_data()
{
    // What stands at entry, beside file.txt and sub/: a file, a folder, a
    // link, or nothing. "gone" is never made (a drive not mounted); the
    // loop's "a" leads back to entry.
    QTest::addColumn<QString>("kind"); // "file", "folder", "link" or "" for nothing
    QTest::addColumn<QString>("to");   // what the link leads to
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("isLink");
    QTest::newRow("file") << "file" << "" << true << false;
    QTest::newRow("folder") << "folder" << "" << true << false;
    QTest::newRow("link to a file") << "link" << "file.txt" << true << true;
    QTest::newRow("link to a folder") << "link" << "sub" << true << true;
    // No "gone" folder exists in the temporary folder, so this link leads nowhere. Exists is still
    // expected to be true, so it reports the link itself rather than what it leads to.
    QTest::newRow("link that leads nowhere") << "link" << "gone/SEQ_A" << true << true;
    QTest::newRow("link loop") << "link" << "a" << true << true; // entry -> a -> entry
    // Nothing is made at entry, so neither probe may report anything.
    QTest::newRow("nothing") << "" << "" << false << false;
}

void TestSafePath::whatStandsAtAPath()
{
    QFETCH(QString, kind);
    QFETCH(QString, to);
    QFETCH(bool, exists);
    QFETCH(bool, isLink);
    QTemporaryDir dir;
    // file.txt and sub give the link rows real targets beside entry.
    TestFiles::Write(dir.filePath("file.txt"), "data");
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString path = dir.filePath("entry");
    if (kind == "file")
        TestFiles::Write(path, "data");
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("entry"));
    else if (kind == "link")
        QVERIFY(QFile::link(to, path));
    // The loop row also makes a link "a" that leads back to entry, so following either link never
    // ends; the probes must still answer.
    if (to == "a")
        QVERIFY(QFile::link("entry", dir.filePath("a")));

    // Both probes run on every row. Any link, whether dangling or looping, counts as a link that
    // exists, so neither check may rely on reaching the link's target.
    QCOMPARE(SafePath::IsLink(path), isLink);
    QCOMPARE(SafePath::Exists(path), exists);
}

void TestSafePath::cutWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/table.txt";
    // A first whole write gives the cut write an old content to keep.
    QCOMPARE(SafeFile::Write(path, "old"), SafeFile::Result::Ok);

    // The write is cut short, as on a full disk; the bytes are still in the
    // file's buffer when write() returns.
    QString error;
    SafeFile::Result result = SafeFile::Result::Ok;
    {
        // Writes past 1000 bytes fail while limit is in scope, and 2500 bytes cannot fit. active
        // is checked so that the case cannot pass when the cap could not be set.
        FileSizeLimit limit(1000);
        QVERIFY(limit.active);
        result = SafeFile::Write(path, QByteArray(2500, 'x'), &error);
    }

    // The failure comes back as WriteFailed with the system's reason. The file still reads "old",
    // not a 1000-byte cut of the new content.
    QCOMPARE(result, SafeFile::Result::WriteFailed);
    QCOMPARE(error, FileSizeLimit::Reason());
    QCOMPARE(TestFiles::Read(path), QByteArray("old"));
    // Hidden entries are listed too, so no partial file written on the way may remain beside
    // table.txt.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"table.txt"});
}

void TestSafePath::rewriteKeepsPermissionsAndLinks_data()
{
    // What folder/table.txt is: a private file, or a link to one, which stays.
    QTest::addColumn<QString>("linkTo"); // empty: the file itself
    QTest::newRow("private file") << "";
    QTest::newRow("link beside its file") << "real.txt";
    // Here the target lies in a sibling folder, so the count below covers that folder as well.
    QTest::newRow("link into another folder") << "../elsewhere/real.txt";
}

void TestSafePath::rewriteKeepsPermissionsAndLinks()
{
    QFETCH(QString, linkTo);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/folder/";
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(dir.path() + "/elsewhere"));
    const QString path = folder + "table.txt";
    // file is where the bytes live: either the path itself or the link's target cleaned against
    // folder. For example, folder + "../elsewhere/real.txt" becomes <tmp>/elsewhere/real.txt, the
    // form symLinkTarget reports.
    const QString file = linkTo.isEmpty() ? path : QDir::cleanPath(folder + linkTo);
    // Owner read and write only, so a rewrite that replaced the file with one of default
    // permissions would be seen.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    TestFiles::Write(file, "old");
    QVERIFY(QFile::setPermissions(file, owner));
    if (!linkTo.isEmpty())
        QVERIFY(QFile::link(linkTo, path));

    QString error;
    QCOMPARE(SafeFile::Write(path, "new", &error), SafeFile::Result::Ok);
    // The path is still a link when it was one, and to the same target: the write went through the
    // link and did not put a plain file in its place.
    QCOMPARE(QFileInfo(path).isSymLink(), !linkTo.isEmpty());
    QCOMPARE(QFileInfo(path).symLinkTarget(), linkTo.isEmpty() ? QString() : file);
    QCOMPARE(TestFiles::Read(file), QByteArray("new"));
    // ReadUser and WriteUser describe the current user, here the owner, so QFile sets them too.
    // Masking them off leaves exactly the owner bits set above.
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser), owner);
    // Nothing written aside is left in either folder.
    const auto count = [](const QString& d) {
        return QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    };
    // For the link beside its file, folder holds the link and real.txt, making 2; otherwise it
    // holds only table.txt, making 1.
    QCOMPARE(count(folder), linkTo == "real.txt" ? 2 : 1);
    // elsewhere holds real.txt only when the link leads there, and is otherwise empty.
    QCOMPARE(count(dir.path() + "/elsewhere"), linkTo.startsWith("..") ? 1 : 0);
}

void TestSafePath::bufferedFileIsRefused()
{
    // Its buffer would take the bytes and lose the failure of their write.
    QTemporaryDir dir;
    // Opened without QIODevice::Unbuffered, which is what All checks before writing anything.
    QFile file(dir.filePath("buffered.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QString why;
    QVERIFY(!FileWrite::All(file, "data", &why));
    // The reason names the file, so a caller can report which one failed.
    QVERIFY2(why.contains("buffered.txt"), qPrintable(why));
    file.close();
    // Even after close flushes Qt's buffer the file is empty: the refusal came before any byte was
    // handed over.
    QCOMPARE(file.size(), 0);
}

void TestSafePath::blocksKeepOrderAndTheReason()
{
    // Pieces smaller than a block, one that overflows it, one larger.
    const QByteArrayList pieces { "first line\n", QByteArray(10, 'a'), QByteArray(14, 'b'), QByteArray(40, 'c'),
                                  "last\n" };
    QTemporaryDir dir;
    QFile file(dir.filePath("blocks.txt"));
    // Unbuffered, so each write Blocks makes goes straight to the system and its failure is seen
    // at once.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    {
        // A 16-byte block against pieces of 11, 10, 14, 40 and 5 bytes. However Blocks groups
        // them, the file must hold their 80 bytes in the order they were added.
        FileWrite::Blocks blocks(file, 16);
        for (const QByteArray& piece : pieces)
            QVERIFY(blocks.Add(piece));
        // Flush writes what is still held; its result is the only sign that those last bytes
        // reached the file.
        QVERIFY(blocks.Flush());
    }
    file.close();
    QCOMPARE(TestFiles::Read(file.fileName()), pieces.join());

    // Cut by a full disk: the reason stays, and nothing more is written.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Declared outside the cap's scope, so its state can still be read after the cap is lifted.
    FileWrite::Blocks blocks(file, 16);
    {
        // 20 bytes is more than the first piece, but less than the first two together.
        FileSizeLimit limit(20);
        QVERIFY(limit.active);
        bool written = true;
        for (const QByteArray& piece : pieces)
            written = blocks.Add(piece) && written;
        QVERIFY(!written);
        QVERIFY(!blocks.Flush());
    }
    // Once failed, Blocks keeps the first reason and refuses every later Add and Flush, even with
    // room again, so later bytes cannot land after a gap.
    QVERIFY(blocks.Failed());
    QCOMPARE(blocks.Error(), FileSizeLimit::Reason());
    QVERIFY(!blocks.Add("more"));
    QVERIFY(!blocks.Flush());
    // Exactly the 20 bytes the cap let through are in the file; nothing was written after the cap
    // was lifted.
    QCOMPARE(file.size(), 20);
}

void TestSafePath::blocksLeftUnflushedAreWrittenOrTraced()
{
    // A writer that returns before its Flush.
    QTemporaryDir dir;
    QFile file(dir.filePath("left.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    {
        FileWrite::Blocks blocks(file, 16);
        QVERIFY(blocks.Add("first line\n"));
        QVERIFY(blocks.Add("second\n"));
    }
    QCOMPARE(TestFiles::Read(file.fileName()), QByteArray("first line\nsecond\n"));

    // Cut by a full disk then: the loss is traced with its reason.
    PelTraceMgrShutdown::Flush();
    QStringList errors;
    QObject receiver;
    // receiver is the connection's context object: the connection ends with it at the end of this
    // slot, so no later case feeds errors.
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
            [&errors](PelTraceMgrMsgPtr m) {
                // Only error-level traces are kept; all others pass by.
                if (m->level == int(PelTraceMgrLevel::Error))
                    errors << m->text;
            });
    {
        // The file is still open at its end, 18 bytes in. 11 more would reach 29, past the cap of
        // 20, so the write made at destruction fails.
        FileSizeLimit limit(20);
        QVERIFY(limit.active);
        FileWrite::Blocks blocks(file, 16);
        // Add still succeeds, so the loss can only show up at destruction, through the trace.
        QVERIFY(blocks.Add("third line\n"));
    }
    PelTraceMgrShutdown::Flush();
    // Delivers any NewMessage still queued for the receiver before the count is taken.
    QCoreApplication::processEvents();
    QCOMPARE(errors.size(), 1);
    // The one error must name the 11 bytes lost, the file and the cap's reason; on failure it is
    // printed whole.
    QVERIFY2(errors[0].contains("11 bytes") && errors[0].contains(file.fileName())
                 && errors[0].contains(FileSizeLimit::Reason()),
             qPrintable(errors[0]));
}

void TestSafePath::copy_data()
{
    QTest::addColumn<QString>("from"); // empty: a file of the test's
    QTest::addColumn<int>("way");
    // The way is carried as an int and cast back to FileCopy::Way in the slot.
    const int kernel = int(FileCopy::Way::KernelFirst);
    QTest::newRow("kernel copy") << "" << kernel;
    QTest::newRow("block copy") << "" << int(FileCopy::Way::Blocks);
    // A file whose size the system gives as 0.
    QTest::newRow("file of /proc") << "/proc/self/cmdline" << kernel;
}

void TestSafePath::copy()
{
    QFETCH(QString, from);
    QFETCH(int, way);
    QTemporaryDir dir;
    QByteArray bytes;
    if (from.isEmpty()) {
        // More than one block of the copy, and not a whole number of them.
        for (int i = 0; bytes.size() < 3 * 1024 * 1024 + 17; ++i)
            bytes += QByteArray::number(i) + ',';
        from = TestFiles::Write(dir.filePath("source.bin"), bytes);
        // Permissions unlike the defaults, so the check below shows they were carried over to the
        // copy.
        QVERIFY(QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    } else {
        // Read back by content rather than by size, and checked not to be empty. A copy that
        // trusted the reported size of 0 would make an empty file and fail the comparison.
        bytes = TestFiles::Read(from);
        QVERIFY(!bytes.isEmpty());
    }
    const QString to = dir.filePath("copy.bin");
    QString why;
    // Make returns false, with why filled in, when it refuses or fails; why is printed on failure.
    QVERIFY2(FileCopy::Make(from, to, &why, FileCopy::Way(way)), qPrintable(why));
    QCOMPARE(TestFiles::Read(to), bytes);
    QCOMPARE(QFile::permissions(to), QFile::permissions(from));

    // An existing name is never replaced.
    const QString taken = TestFiles::Write(dir.filePath("taken.bin"), "mine");
    // Same source and way as the copy that just worked, so the refusal can come only from the
    // taken name.
    QVERIFY(!FileCopy::Make(from, taken, &why, FileCopy::Way(way)));
    QVERIFY(!why.isEmpty());
    QCOMPARE(TestFiles::Read(taken), QByteArray("mine"));
}

void TestSafePath::copyOnAFullDiskSaysWhy_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("kernel copy") << int(FileCopy::Way::KernelFirst);
    QTest::newRow("block copy") << int(FileCopy::Way::Blocks);
}

void TestSafePath::copyOnAFullDiskSaysWhy()
{
    QFETCH(int, way);
    QTemporaryDir dir;
    // 3 MiB of 'x', well past the cap below.
    const QString from = TestFiles::Write(dir.filePath("source.bin"), QByteArray(3 * 1024 * 1024, 'x'));
    const QString to = dir.filePath("copy.bin");
    QString why;
    bool copied = true;
    {
        // 1 MiB + 100 bytes: the copy is cut partway, after its first mebibyte.
        FileSizeLimit limit(1024 * 1024 + 100);
        QVERIFY(limit.active);
        copied = FileCopy::Make(from, to, &why, FileCopy::Way(way));
    }
    QVERIFY(!copied);
    // Both ways report the system's reason as it is, not a text of their own.
    QCOMPARE(why, FileSizeLimit::Reason());
    // No cut copy is left under the name.
    QVERIFY(!QFileInfo::exists(to));
}

// Each row is one map of keys to values, written once by QSettings and once by SafeIniFile; keys
// holding '/' fall into sections.
void TestSafePath::iniTextIsWhatQSettingsWrites_data()
{
    using Values = QMap<QString, QVariant>;
    QTest::addColumn<Values>("values");
    // With no keys at all, Text must give whatever QSettings writes for an empty map.
    QTest::newRow("nothing") << Values {};
    QTest::newRow("top-level keys") << Values { { "op_name", "A. Operator" }, { "acron", "LEG2" }, { "year", "2024" } };
    QTest::newRow("sections and keys out of order")
        << Values { { "settings/Shutter", "1000" }, { "data/Min", "3" }, { "project/sn", "0042" }, { "zz", "top" } };
    QTest::newRow("escaped values")
        << Values { { "quotes", "say \"hi\" \\ there" }, { "separators", "a;b,c=d" }, { "blanks", " both ends " },
                    { "controls", QString("tab\there\nline\r") + QChar(1) + "9end" }, { "at", "@start" },
                    { "empty", "" }, { "nul", QString("a") + QChar(0) + "b" } };
    QTest::newRow("Latin-1 and beyond")
        << Values { { "op_name", QString::fromUtf8("Zoé Ångström") }, { "unit", QString::fromUtf8("45°N 10µm") },
                    { "digit after escape", QString::fromUtf8("é1 éa éG") }, { "euro", QString::fromUtf8("5€") } };
    QTest::newRow("key names")
        << Values { { "with space", "1" }, { "per%cent", "2" }, { QString::fromUtf8("clé"), "3" },
                    { QString::fromUtf8("ключ"), "4" }, { "a/b/c", "deep" }, { "General/x", "named General" } };
    QTest::newRow("other types")
        << Values { { "int", 42 }, { "double", 0.1 }, { "bool", true }, { "bytes", QByteArray("raw\xff") },
                    { "list", QStringList { "a", "b c", "d,e" } }, { "one-item list", QStringList { "only" } },
                    { "rect", QRect(1, 2, 3, 4) }, { "size", QSize(5, 6) }, { "point", QPoint(7, 8) },
                    { "date", QDate(2024, 3, 15) }, { "time", QDateTime(QDate(2024, 3, 15), QTime(6, 30), Qt::UTC) },
                    { "invalid", QVariant() } };
}

void TestSafePath::iniTextIsWhatQSettingsWrites()
{
    using Values = QMap<QString, QVariant>;
    QFETCH(Values, values);
    QTemporaryDir dir;
    const QString qtFile = dir.filePath("qt.ini");
    {
        // QSettings writes its file when destroyed at the end of this scope, so the read below
        // sees it whole.
        QSettings qt(qtFile, QSettings::IniFormat);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            qt.setValue(it.key(), it.value());
    }
    // Byte for byte, SafeIniFile::Text must equal the file QSettings wrote.
    QCOMPARE(SafeIniFile::Text(values), TestFiles::Read(qtFile));
    // And it reads back through QSettings as QSettings' own file does.
    const QString mine = dir.filePath("mine.ini");
    QString why;
    QVERIFY2(SafeIniFile::Save(mine, values, &why), qPrintable(why));
    // Save writes the same text through the safe path, so Read of both files must agree.
    QCOMPARE(SafeIniFile::Read(mine), SafeIniFile::Read(qtFile));
}

void TestSafePath::iniOnAFullDiskSaysWhy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cruise_info.txt");
    // why is left out because this first save is expected to work.
    QVERIFY(SafeIniFile::Save(path, { { "acron", "LEG2" } }));
    const QByteArray old = TestFiles::Read(path);
    QString why;
    bool saved = true;
    {
        // 100 bytes: the one-key file fits, but a 300-character description cannot.
        FileSizeLimit limit(100);
        QVERIFY(limit.active);
        saved = SafeIniFile::Save(path, { { "description", QString(300, 'x') } }, &why);
    }
    QVERIFY(!saved);
    // The message wraps the system's reason in an Unable to write text.
    QVERIFY2(why.startsWith("Unable to write") && why.contains(FileSizeLimit::Reason()), qPrintable(why));
    // The cut save left the first content as it was.
    QCOMPARE(TestFiles::Read(path), old);
    // No hidden or partial file remains beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "cruise_info.txt" });
}

ZEM_TEST_MAIN(TestSafePath)
#include "test_safepath.moc"
