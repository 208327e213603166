#include "core/SafeFile.h"
#include "core/SafePath.h"

#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "TestSandbox.h"

class TestSafePath : public QObject {
    Q_OBJECT
private slots:
    void join_data();
    void join();
    void noFolderRefusesEverything();
    void cutWriteKeepsTheOldFile();
    void rewriteKeepsPermissionsAndLinks_data();
    void rewriteKeepsPermissionsAndLinks();
};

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
    QTest::newRow("backslash") << "..\\x.txt" << false << "";
    QTest::newRow("slash without subfolders") << "sub/x.txt" << false << "";
    QTest::newRow("climb") << "../x.txt" << true << "";
    QTest::newRow("climb inside") << "a/../../x.txt" << true << "";
    QTest::newRow("dotdot staying inside") << "a/../x.txt" << true << "";
    QTest::newRow("dot component") << "a/./x.txt" << true << "";
    QTest::newRow("empty component") << "a//x.txt" << true << "";
    QTest::newRow("trailing slash") << "a/" << true << "";
    QTest::newRow("line feed") << "a\nb" << false << "";
    QTest::newRow("nul") << QString(QChar(0)) + "x" << false << "";
    QTest::newRow("delete char") << QString(QChar(0x7f)) << false << "";
    QTest::newRow("subfolder allowed") << "seq1/img.png" << true << "seq1/img.png";
}

void TestSafePath::join()
{
    QFETCH(QString, name);
    QFETCH(bool, subfolders);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QString error;
    const QString got = SafePath::Join(dir.path() + "/config", name, &error, subfolders);
    if (expected.isEmpty()) {
        QVERIFY2(got.isEmpty(), qPrintable(got));
        QVERIFY(error.startsWith("Refused name \""));
    } else {
        QCOMPARE(got, dir.path() + "/config/" + expected);
    }
}

void TestSafePath::noFolderRefusesEverything()
{
    QString error;
    QVERIFY(SafePath::Join(QString(), "cruise_info.txt", &error).isEmpty());
    QVERIFY(error.contains("no project open"));
}

void TestSafePath::cutWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/table.txt";
    QCOMPARE(SafeFile::Write(path, "old"), SafeFile::Result::Ok);

    // The write is cut short, as on a full disk; the bytes are still in the
    // file's buffer when write() returns.
    QString error;
    SafeFile::Result result = SafeFile::Result::Ok;
    {
        FileSizeLimit limit(1000);
        QVERIFY(limit.active);
        result = SafeFile::Write(path, QByteArray(2500, 'x'), &error);
    }

    QCOMPARE(result, SafeFile::Result::WriteFailed);
    QCOMPARE(error, FileSizeLimit::Reason());
    QCOMPARE(TestFiles::Read(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"table.txt"});
}

void TestSafePath::rewriteKeepsPermissionsAndLinks_data()
{
    // What folder/table.txt is: a private file, or a link to one, which stays.
    QTest::addColumn<QString>("linkTo"); // empty: the file itself
    QTest::newRow("private file") << "";
    QTest::newRow("link beside its file") << "real.txt";
    QTest::newRow("link into another folder") << "../elsewhere/real.txt";
}

void TestSafePath::rewriteKeepsPermissionsAndLinks()
{
    QFETCH(QString, linkTo);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/folder/";
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(dir.path() + "/elsewhere"));
    const QString path = folder + "table.txt";
    const QString file = linkTo.isEmpty() ? path : QDir::cleanPath(folder + linkTo);
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    TestFiles::Write(file, "old");
    QVERIFY(QFile::setPermissions(file, owner));
    if (!linkTo.isEmpty())
        QVERIFY(QFile::link(linkTo, path));

    QString error;
    QCOMPARE(SafeFile::Write(path, "new", &error), SafeFile::Result::Ok);
    QCOMPARE(QFileInfo(path).isSymLink(), !linkTo.isEmpty());
    QCOMPARE(QFileInfo(path).symLinkTarget(), linkTo.isEmpty() ? QString() : file);
    QCOMPARE(TestFiles::Read(file), QByteArray("new"));
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser), owner);
    // Nothing written aside is left in either folder.
    const auto count = [](const QString& d) {
        return QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    };
    QCOMPARE(count(folder), linkTo == "real.txt" ? 2 : 1);
    QCOMPARE(count(dir.path() + "/elsewhere"), linkTo.startsWith("..") ? 1 : 0);
}

ZEM_TEST_MAIN(TestSafePath)
#include "test_safepath.moc"
