// What writes cut off by the end of the program leave aside in a project goes
// when the project is opened; an operator's file of a similar name, a write
// still in progress and a lock a live program holds stay.
#include "core/WriteAside.h"
#include "project/Project.h"

#include "QtTestStd.h"
#include "TestProject.h"
#include "TestSandbox.h"

#include <QDirIterator>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {
const QString kName = QStringLiteral("zem6_sim001_2024_cruise");
const QString kTable = QStringLiteral("meta/zem6_header_sim001_2024_cruise.txt");

// Every file and folder below folder, hidden ones too, relative to it.
QStringList listing(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// A project with the files the program writes, as an operator has it.
QString makeProject()
{
    const QString p = TestProject::Make(QDir::currentPath(), kName);
    for (const char* file : { "config/cruise_info.txt", "config/param_archive_20240101_1200.zip", "config/acq_1.txt",
                              "config/HW_LP.txt",
                              "meta/zem6_header_sim001_2024_cruise.txt", "results/project_odv.txt",
                              "raw/SEQ/SEQ_data.txt", "raw/SEQ/images.zip", "vindata/s1/s1_Particule.zip",
                              "autocheck/20240101_1100/autocheck_data.txt" })
        TestProject::Touch(p + QLatin1Char('/') + QLatin1String(file), "whole\n");
    return p;
}

// A lock whose owner is gone: a process number no process has.
void staleLock(const QString& path)
{
    TestProject::Touch(path, "999999999\nzem\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

// Opens the project as the program does.
void open(const QString& p)
{
    Project project;
    Project* const before = g_Project;
    g_Project = &project;
    project.Load(p, true);
    g_Project = before;
}
}

class TestLeftovers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void sweptOnOpen_data();
    void sweptOnOpen();
    void operatorFilesKept_data();
    void operatorFilesKept();
    void writesInProgressKept();
    void setAsideResultsOnOpen_data();
    void setAsideResultsOnOpen();
    void writersLeaveOnlyWhatTheSweepKnows();
};

void TestLeftovers::init()
{
    QDir(QDir::currentPath() + QLatin1Char('/') + kName).removeRecursively();
}

void TestLeftovers::sweptOnOpen_data()
{
    QTest::addColumn<QString>("leftover"); // relative to the project; a trailing '/' makes a folder
    QTest::newRow("merge") << "raw/.merge-AbCdEf/";
    QTest::newRow("ODV export") << "results/.~project_odv.txt.AbCdEf";
    QTest::newRow("cruise information") << "config/.~cruise_info.txt.AbCdEf";
    QTest::newRow("cruise information's stale lock") << "config/.~cruise_info.txt.AbCdEf.lock";
    QTest::newRow("settings writer's own file") << "config/.~cruise_info.txt.AbCdEf.GhIjKl";
    QTest::newRow("configuration archive") << "config/.~param_archive_20240102_0800.zip.AbCdEf";
    QTest::newRow("sample table") << "meta/.~zem6_header_sim001_2024_cruise.txt.AbCdEf";
    QTest::newRow("vignette archive") << "raw/SEQ/.~images.zip.xYzWvU";
    QTest::newRow("particle archive") << "vindata/s1/.~s1_Particule.zip.AbCdEf";
    QTest::newRow("a file never written before") << "config/.~compute_vignette.txt.AbCdEf";
    QTest::newRow("a download's staging folder") << "raw/.SEQ_A.download-a1B2c3/";
    QTest::newRow("a replaced copy moved aside") << "raw/.SEQ.old-4242-0/";
    QTest::newRow("a self-check download's staging folder") << "autocheck/.20240101_1200.download-AbCdEf/";
}

void TestLeftovers::sweptOnOpen()
{
    QFETCH(QString, leftover);
    const QString p = makeProject();
    const QStringList whole = listing(p);
    const QString path = p + QLatin1Char('/') + leftover;
    if (leftover.endsWith(QLatin1Char('/')))
        TestProject::Touch(path + "M/M_data.txt", QByteArray(4096, 'x'));
    else if (leftover.endsWith(QLatin1String(".lock")))
        staleLock(path);
    else
        TestProject::Touch(path, "cut");
    QVERIFY(listing(p) != whole);

    open(p);
    QCOMPARE(listing(p), whole);
}

void TestLeftovers::operatorFilesKept_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("a copy of the cruise information") << "config/cruise_info.txt.backup";
    QTest::newRow("a capitalised copy") << "config/cruise_info.txt.Backup";
    QTest::newRow("an upper-case copy") << "config/cruise_info.txt.BACKUP";
    QTest::newRow("a copy with digits") << "meta/zem6_header_sim001_2024_cruise.txt.copy01";
    QTest::newRow("visible, beside no file") << "config/notes.txt.AbCdEf";
    QTest::newRow("visible, in a sequence") << "raw/SEQ/SEQ_data.txt.AbCdEf";
    QTest::newRow("five letters") << "results/.~project_odv.txt.AbCdE";
    QTest::newRow("seven letters") << "results/.~project_odv.txt.AbCdEfG";
    QTest::newRow("an editor's lock") << "config/.~lock.cruise_info.txt#";
    QTest::newRow("hidden without the tilde") << "config/.cruise_info.txt.AbCdEf";
    QTest::newRow("a folder named as a file aside") << "config/.~cruise_info.txt.AbCdEf/";
    QTest::newRow("a visible merge-like folder") << "raw/merge-AbCdEf/";
    QTest::newRow("a longer merge-like folder") << "raw/.merge-AbCdEfG/";
    QTest::newRow("a merge-like file") << "raw/.merge-AbCdEf";
    QTest::newRow("a lock without its pattern") << "config/cruise_info.txt.lock";
    QTest::newRow("three folders down") << "raw/SEQ/extra/.~a.txt.AbCdEf";
    // Visible copies beside the file they copy, whatever their letters.
    QTest::newRow("a copy of an acquisition file") << "config/acq_1.txt.MyCopy";
    QTest::newRow("a copy of the hardware file") << "config/HW_LP.txt.OldCfg";
    QTest::newRow("a copy of the sample table") << "meta/zem6_header_sim001_2024_cruise.txt.BackUp";
    QTest::newRow("a copy in random letters") << "config/cruise_info.txt.AbCdEf";
    QTest::newRow("its lock-like twin") << "config/cruise_info.txt.qWeRtY.lock";
    // Hidden entries beside the sequences, of a looser shape than a download's.
    QTest::newRow("notes beside a sequence") << "raw/.SEQ.old-notes/";
    QTest::newRow("notes named after no sequence") << "raw/.SEQ_A.old-notes/";
    QTest::newRow("a file named like a download") << "raw/.SEQ_A.download-mine";
    QTest::newRow("a file named as a staging folder") << "raw/.SEQ_A.download-AbCdEf";
}

void TestLeftovers::operatorFilesKept()
{
    QFETCH(QString, file);
    const QString p = makeProject();
    if (file.endsWith(QLatin1Char('/')))
        TestProject::Touch(p + QLatin1Char('/') + file + "notes.txt", "mine");
    else
        TestProject::Touch(p + QLatin1Char('/') + file, "mine");
    const QStringList before = listing(p);

    open(p);
    QCOMPARE(listing(p), before);
}

void TestLeftovers::writesInProgressKept()
{
    const QString p = makeProject();
    // The cruise information in the middle of its write: the file aside and
    // the lock this process holds on it.
    const QString aside = p + "/config/.~cruise_info.txt.AbCdEf";
    TestProject::Touch(aside, "half");
    QLockFile held(aside + ".lock");
    QVERIFY(held.tryLock(0));
    // An archive and a merge this process is writing (their names claimed
    // before they exist).
    const WriteAside::Claim archive(p + "/raw/SEQ/images.zip");
    TestProject::Touch(p + "/raw/SEQ/.~images.zip.AbCdEf", "half");
    const WriteAside::Claim merge(WriteAside::FolderTemplate(p + "/raw"));
    TestProject::Touch(p + "/raw/.merge-AbCdEf/M/M_data.txt", "half");
    // A lock of a live program that wrote no owner yet.
    TestProject::Touch(p + "/meta/.~zem6_header_sim001_2024_cruise.txt.AbCdEf.lock");
    const QStringList during = listing(p);

    open(p);
    QCOMPARE(listing(p), during);

    // Once they end (the program gone), the next opening sweeps them all but
    // the lock that says nothing, which goes once it is old.
    held.unlock();
    TestProject::Touch(aside + ".lock", "999999999\nzem\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    {
        const WriteAside::Claim again(p + "/config/cruise_info.txt");
        open(p);
        QVERIFY(QFileInfo::exists(aside));
    }
    open(p);
    QVERIFY(!QFileInfo::exists(aside));
    QVERIFY(!QFileInfo::exists(aside + ".lock"));
    QVERIFY(QFileInfo::exists(p + "/raw/SEQ/.~images.zip.AbCdEf"));
}

void TestLeftovers::setAsideResultsOnOpen_data()
{
    // What a cut save or delete of the sample s1 left beside its results,
    // numbered when the plain name was taken then.
    QTest::addColumn<QString>("aside"); // relative to vindata; a trailing '/' is s1's folder set aside
    QTest::addColumn<bool>("inTable");  // s1 still in the sample table
    QTest::addColumn<bool>("back");     // s1's folder takes its name back
    QTest::newRow("folder of a sample in the table") << ".s1.discarded/" << true << true;
    QTest::newRow("numbered folder of a sample in the table") << ".s1.discarded-1/" << true << true;
    QTest::newRow("folder of a deleted sample") << ".s1.discarded/" << false << false;
    QTest::newRow("numbered folder of a deleted sample") << ".s1.discarded-2/" << false << false;
    QTest::newRow("archive") << "s1/.s1_Particule.zip.discarded" << true << false;
    QTest::newRow("numbered archive") << "s1/.s1_Particule.zip.discarded-1" << true << false;
}

void TestLeftovers::setAsideResultsOnOpen()
{
    QFETCH(QString, aside);
    QFETCH(bool, inTable);
    QFETCH(bool, back);
    const QString p = makeProject();
    if (inTable) // the table as the program writes it, naming s1
        TestProject::Make(QDir::currentPath(), kName, { { { "profileid", "s1" } } });
    const QString vindata = p + QStringLiteral("/vindata/");
    QStringList expected = listing(p);
    if (aside.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir(vindata).rename("s1", aside.chopped(1)));
        if (!back)
            expected = expected.filter(QRegularExpression("^(?!vindata/s1)"));
    } else {
        TestProject::Touch(vindata + aside, "zip");
    }
    QVERIFY(listing(p) != expected);

    open(p);
    QCOMPARE(listing(p), expected);
}

void TestLeftovers::writersLeaveOnlyWhatTheSweepKnows()
{
    // The writers' names aside are the ones the sweep recognises.
    const QString p = makeProject();
    for (const QString& target : { p + "/config/cruise_info.txt", p + "/raw/SEQ/images.zip" }) {
        QTemporaryFile t(WriteAside::FileTemplate(target));
        QVERIFY(t.open());
        QCOMPARE(WriteAside::FileTarget(QFileInfo(t.fileName()).fileName()), QFileInfo(target).fileName());
        QCOMPARE(WriteAside::FileTarget(QFileInfo(t.fileName()).fileName() + ".lock"), QFileInfo(target).fileName());
    }
    QTemporaryDir d(WriteAside::FolderTemplate(p + "/raw"));
    QVERIFY(d.isValid());
    QVERIFY(WriteAside::IsFolder(QFileInfo(d.path()).fileName()));
}

ZEM_TEST_MAIN(TestLeftovers)
#include "test_leftovers.moc"
