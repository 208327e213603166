// What writes cut off by the end of the program leave aside in a project goes
// when the project is opened; an operator's file or folder of a similar name,
// a link of any name and a write still in progress stay.
#include "core/PelTraceMgrDispatcher.h"
#include "core/VerifiedZip.h"
#include "core/WriteAside.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/ProjectRecovery.h"
#include "project/SequenceRename.h"

#include "HeldWorkerTask.h"
#include "ProjectSnapshot.h"
#include "QtTestStd.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"

#include <QDirIterator>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

// What a folder holds: its files, relative to it, with their bytes.
using Files = QMap<QString, QByteArray>;
Q_DECLARE_METATYPE(Files)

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

// A file written aside of target, as its writer leaves it when the program
// ends; returns its path.
QString writtenAside(const QString& target, const QByteArray& bytes)
{
    QTemporaryFile t(WriteAside::FileTemplate(target));
    t.setAutoRemove(false);
    if (!t.open() || t.write(bytes) != bytes.size())
        qFatal("cannot write aside of %s", qPrintable(target));
    return t.fileName();
}

QMutex g_traceMutex;
QStringList g_warnings;

// The Warnings traced so far.
QStringList warnings()
{
    PelTraceMgrDispatcher::Instance()->WaitIdle();
    QMutexLocker lock(&g_traceMutex);
    return g_warnings;
}

// Forgets them, once the last of them has arrived.
void clearWarnings()
{
    PelTraceMgrDispatcher::Instance()->WaitIdle();
    QMutexLocker lock(&g_traceMutex);
    g_warnings.clear();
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
    void initTestCase();
    void init();
    void sweptOnOpen_data();
    void sweptOnOpen();
    void operatorFilesKept_data();
    void operatorFilesKept();
    void linksNamedLikeLeftoversKept_data();
    void linksNamedLikeLeftoversKept();
    void cutRenameOfALinkedDataFileFinished_data();
    void cutRenameOfALinkedDataFileFinished();
    void linksLeftAsTheyAreAreNamed_data();
    void linksLeftAsTheyAreAreNamed();
    void linkMovedAsideNotNamedWhileItsNameIsHeld_data();
    void linkMovedAsideNotNamedWhileItsNameIsHeld();
    void linkedFoldersNotWalked_data();
    void linkedFoldersNotWalked();
    void archiveWriterKeepsALinkNamedAsItsFileAside();
    void writesInProgressKept();
    void setAsideResultsOnOpen_data();
    void setAsideResultsOnOpen();
    void writersLeaveOnlyWhatTheSweepKnows();
};

void TestLeftovers::initTestCase()
{
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this,
            [](PelTraceMgrMsgPtr m) {
                if (m->level != PelTraceMgrLevel::Warning)
                    return;
                QMutexLocker lock(&g_traceMutex);
                g_warnings << m->text;
            },
            Qt::DirectConnection);
    // The program's worker, which an opening asks what downloads are queued.
    g_Worker = new CThWorker();
}

void TestLeftovers::init()
{
    clearWarnings();
    QDir(QDir::currentPath() + QLatin1Char('/') + kName).removeRecursively();
}

// The kinds of leftovers, each made under the name its writer gives.
enum class Aside { File, Staged, Merge, Download, MovedAside, SetAside };

// The name under which the writer of kind puts path aside; nothing stands
// under that name afterwards.
QString nameAside(Aside kind, const QString& path)
{
    switch (kind) {
    case Aside::File: {
        QTemporaryFile t(WriteAside::FileTemplate(path));
        return t.open() ? t.fileName() : QString();
    }
    case Aside::Staged:
        return WriteAside::StagedFile(path);
    case Aside::Merge:
    case Aside::Download: {
        QTemporaryDir d(kind == Aside::Merge ? WriteAside::FolderTemplate(path) : WriteAside::DownloadTemplate(path));
        return d.isValid() ? d.path() : QString();
    }
    case Aside::MovedAside:
        return WriteAside::MovedAside(path, 0);
    case Aside::SetAside: {
        // Set aside for real, then taken back or dropped as it was.
        const bool existed = QFileInfo::exists(path);
        if (!existed)
            QDir().mkpath(path);
        const QString aside = ProjectRecovery::SetAside(path);
        if (existed)
            ProjectRecovery::PutBack(aside, path);
        else
            QDir(aside).removeRecursively();
        return aside;
    }
    }
    return QString();
}

void TestLeftovers::sweptOnOpen_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target"); // what the writer writes, relative to the project
    const auto row = [](const char* name, Aside kind, const char* target) {
        QTest::newRow(name) << int(kind) << QString::fromLatin1(target);
    };
    row("merge", Aside::Merge, "raw");
    row("ODV export", Aside::File, "results/project_odv.txt");
    row("cruise information", Aside::File, "config/cruise_info.txt");
    row("configuration archive", Aside::File, "config/param_archive_20240102_0800.zip");
    row("configuration file waiting for its name", Aside::Staged, "config/HW_LP.txt");
    row("sample table", Aside::File, "meta/zem6_header_sim001_2024_cruise.txt");
    row("vignette archive", Aside::File, "raw/SEQ/images.zip");
    row("particle archive", Aside::File, "vindata/s1/s1_Particule.zip");
    row("a file never written before", Aside::File, "config/compute_vignette.txt");
    row("a download's staging folder", Aside::Download, "raw/SEQ_A");
    row("a replaced copy moved aside", Aside::MovedAside, "raw/SEQ");
    row("a self-check download's staging folder", Aside::Download, "autocheck/20240101_1200");
}

void TestLeftovers::sweptOnOpen()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    const QString p = makeProject();
    const QStringList whole = listing(p);
    const QString path = p + QLatin1Char('/') + target;
    const auto folderAside = [](const QString& folderTemplate) {
        QTemporaryDir d(folderTemplate);
        d.setAutoRemove(false);
        TestProject::Touch(d.path() + "/M/M_data.txt", QByteArray(4096, 'x'));
    };
    switch (Aside(kind)) {
    case Aside::File:
        writtenAside(path, "cut");
        break;
    case Aside::Staged:
        TestProject::Touch(WriteAside::StagedFile(path), "cut");
        break;
    case Aside::Merge:
        folderAside(WriteAside::FolderTemplate(path));
        break;
    case Aside::Download:
        folderAside(WriteAside::DownloadTemplate(path));
        break;
    case Aside::MovedAside:
        TestProject::Touch(WriteAside::MovedAside(path, 0) + "/SEQ_data.txt", "replaced");
        break;
    case Aside::SetAside:
        QFAIL("not a leftover of a write");
    }
    QVERIFY(listing(p) != whole);

    open(p);
    QCOMPARE(listing(p), whole);
}

void TestLeftovers::operatorFilesKept_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sequence"); // a sequence folder made beside it ("" = none)
    const auto row = [](const char* name, const char* file, const char* sequence = "") {
        QTest::newRow(name) << QString::fromUtf8(file) << QString::fromUtf8(sequence);
    };
    row("a copy of the cruise information", "config/cruise_info.txt.backup");
    row("a capitalised copy", "config/cruise_info.txt.Backup");
    row("an upper-case copy", "config/cruise_info.txt.BACKUP");
    row("a copy with digits", "meta/zem6_header_sim001_2024_cruise.txt.copy01");
    row("visible, beside no file", "config/notes.txt.AbCdEf");
    row("visible, in a sequence", "raw/SEQ/SEQ_data.txt.AbCdEf");
    row("five letters", "results/.~project_odv.txt.AbCdE");
    row("seven letters", "results/.~project_odv.txt.AbCdEfG");
    row("an editor's lock", "config/.~lock.cruise_info.txt#");
    row("hidden without the tilde", "config/.cruise_info.txt.AbCdEf");
    row("a folder named as a file aside", "config/.~cruise_info.txt.AbCdEf/");
    row("a visible merge-like folder", "raw/merge-AbCdEf/");
    row("a longer merge-like folder", "raw/.merge-AbCdEfG/");
    row("a merge-like file", "raw/.merge-AbCdEf");
    row("a lock without its pattern", "config/cruise_info.txt.lock");
    row("three folders down", "raw/SEQ/extra/.~a.txt.AbCdEf");
    // Visible copies beside the file they copy, whatever their letters.
    row("a copy of an acquisition file", "config/acq_1.txt.MyCopy");
    row("a copy of the hardware file", "config/HW_LP.txt.OldCfg");
    row("a copy of the sample table", "meta/zem6_header_sim001_2024_cruise.txt.BackUp");
    row("a copy in random letters", "config/cruise_info.txt.AbCdEf");
    row("its lock-like twin", "config/cruise_info.txt.qWeRtY.lock");
    // Hidden entries beside the sequences, of a looser shape than a download's.
    row("notes beside a sequence", "raw/.SEQ.old-notes/");
    row("notes named after no sequence", "raw/.SEQ_A.old-notes/");
    row("a file named like a download", "raw/.SEQ_A.download-mine");
    row("a file named as a staging folder", "raw/.SEQ_A.download-AbCdEf");
    // Hidden names of an operator's that look like the program's.
    row("a merge-like folder at the project's root", ".merge-photos/");
    row("a merge-like folder in config", "config/.merge-backup/");
    row("a merge-like folder in meta", "meta/.merge-Notes1/");
    row("a merge-like folder in a sequence", "raw/SEQ/.merge-keep12/");
    row("a merge-like folder beside the sequences", "raw/.merge-photos/");
    row("another merge-like folder beside the sequences", "raw/.merge-backup/");
    row("a download-like folder beside the sequences", "raw/.SEQ_PROFILE.download-backup/");
    row("a download-like folder beside the self-checks", "autocheck/.20240101_1100.download-backup/");
    // What versions before the program's mark built aside: kept too.
    row("an earlier version's merge folder", "raw/.merge-AbCdEf/");
    row("an earlier version's staging folder", "raw/.SEQ_A.download-AbCdEf/");
    row("a hidden backup of notes", "config/.~notes.backup");
    row("a hidden list beside a sample", "vindata/s1/.~todo.mylist");
    row("a hidden copy of the cruise information", "config/.~cruise_info.txt.backup");
    row("a hidden copy of a sequence's images", "raw/SEQ/.~images.zip.Backup");
    row("a hidden scratch file", "config/.~notes.txt.tmp");
    // Folders in the shape of a copy moved aside for a download, with no
    // mark of the program's: never removed, never renamed into a sequence.
    row("dated notes beside their sequence", "raw/.SEQ_A.old-2023-06/", "SEQ_A");
    row("dated notes beside no sequence of their name", "raw/.SEQ_A.old-2023-06/");
    row("an earlier version's copy moved aside, beside its sequence", "raw/.SEQ_A.old-4242-0/", "SEQ_A");
    row("an earlier version's copy moved aside, no sequence of its name", "raw/.SEQ_A.old-4242-0/");
}

void TestLeftovers::operatorFilesKept()
{
    QFETCH(QString, file);
    QFETCH(QString, sequence);
    const QString p = makeProject();
    if (!sequence.isEmpty())
        TestProject::Touch(p + "/raw/" + sequence + "/" + sequence + "_data.txt", "whole\n");
    if (file.endsWith(QLatin1Char('/')))
        TestProject::Touch(p + QLatin1Char('/') + file + "notes.txt", "mine");
    else
        TestProject::Touch(p + QLatin1Char('/') + file, "mine");
    const QStringList before = listing(p);

    open(p);
    QCOMPARE(listing(p), before);
}

void TestLeftovers::linksNamedLikeLeftoversKept_data()
{
    // A link an operator made, under a name the program gives to what it
    // puts aside; it points at what the operator keeps (relative to the link).
    // Renamed into a sequence's or a sample's place it would lead the
    // program's next writes there out of the project.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target"); // what the writer puts aside, relative to the project
    QTest::addColumn<QString>("pointsAt");
    const auto row = [](const char* name, Aside kind, const char* target, const char* pointsAt) {
        QTest::newRow(name) << int(kind) << QString::fromLatin1(target) << QString::fromLatin1(pointsAt);
    };
    row("a download's staging folder", Aside::Download, "raw/SEQ_A", "SEQ");
    row("a self-check download's staging folder", Aside::Download, "autocheck/20240101_1200", "20240101_1100");
    row("a merge's folder", Aside::Merge, "raw", "SEQ");
    row("a file aside", Aside::File, "config/cruise_info.txt", "cruise_info.txt");
    row("a configuration file waiting for its name", Aside::Staged, "config/HW_LP.txt", "HW_LP.txt");
    row("a copy moved aside, no sequence of its name", Aside::MovedAside, "raw/SEQX", "SEQ");
    row("a copy moved aside, beside its sequence", Aside::MovedAside, "raw/SEQ", "SEQ");
    row("a sample's folder set aside, beside its folder", Aside::SetAside, "vindata/s1", "s1");
    row("a sample's folder set aside, its sample in the table", Aside::SetAside, "vindata/s2", "s1");
    row("a sample's folder set aside, its sample deleted", Aside::SetAside, "vindata/s3", "s1");
    row("a sample's archive set aside", Aside::SetAside, "vindata/s1/s1_Particule.zip", "s1_Particule.zip");
}

void TestLeftovers::linksNamedLikeLeftoversKept()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    QFETCH(QString, pointsAt);
    const QString p = makeProject();
    // The table names s1 and s2; s2 has no results folder.
    TestProject::Make(QDir::currentPath(), kName, { { { "profileid", "s1" } }, { { "profileid", "s2" } } });
    const QString name = nameAside(Aside(kind), p + QLatin1Char('/') + target);
    QVERIFY(!name.isEmpty() && !QFileInfo::exists(name) && !QFileInfo(name).isSymLink());
    QVERIFY(QFile::link(pointsAt, name));
    const QStringList before = listing(p);

    open(p);
    QCOMPARE(listing(p), before);
    QCOMPARE(QFileInfo(name).symLinkTarget(), QFileInfo(QFileInfo(name).absolutePath() + "/" + pointsAt).absoluteFilePath());
}

void TestLeftovers::cutRenameOfALinkedDataFileFinished_data()
{
    // A rename of the sequence A cut between its data file, a link, and its
    // folder, a real one: the folder takes the new name, or the link its
    // old one back in its own folder; where the link leads never changes.
    QTest::addColumn<QString>("taken");  // a sequence of the new name ("" = none)
    QTest::addColumn<QString>("link");   // where the link is afterwards, relative to raw
    QTest::addColumn<QStringList>("gone"); // relative to the project
    QTest::addColumn<QStringList>("made");
    QTest::newRow("finished") << "" << "A_UsedForMerge/A_UsedForMerge_data.txt"
                              << QStringList { "raw/A", "raw/A/A_UsedForMerge_data.txt" }
                              << QStringList { "raw/A_UsedForMerge", "raw/A_UsedForMerge/A_UsedForMerge_data.txt" };
    QTest::newRow("undone, the new name taken") << "A_UsedForMerge" << "A/A_data.txt"
                                                << QStringList { "raw/A/A_UsedForMerge_data.txt" }
                                                << QStringList { "raw/A/A_data.txt" };
}

void TestLeftovers::cutRenameOfALinkedDataFileFinished()
{
    QFETCH(QString, taken);
    QFETCH(QString, link);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, made);
    const QString p = makeProject();
    const QString raw = p + "/raw/";
    QVERIFY(QDir().mkpath(raw + "A"));
    QVERIFY(QFile::link("../SEQ/SEQ_data.txt", raw + "A/A_UsedForMerge_data.txt"));
    if (!taken.isEmpty())
        TestProject::Touch(raw + taken + "/" + taken + "_data.txt", "taken\n");
    QStringList expected = listing(p);
    for (const QString& name : gone)
        QVERIFY(expected.removeOne(name));
    expected << made;
    expected.sort();

    open(p);
    QCOMPARE(listing(p), expected);
    QVERIFY(QFileInfo(raw + link).isSymLink());
    QCOMPARE(QFileInfo(raw + link).symLinkTarget(), QFileInfo(raw + "SEQ/SEQ_data.txt").absoluteFilePath());
    QCOMPARE(TestFiles::Read(raw + link), QByteArray("whole\n"));
}

void TestLeftovers::linksLeftAsTheyAreAreNamed_data()
{
    // A link stays as it is, and the project loses sight of a sequence:
    // each opening names the link and says what to rename by hand, also
    // when it leads nowhere (its sequence on a drive that is not mounted).
    QTest::addColumn<bool>("movedAside"); // the link is where a download moves the sequence aside
    QTest::addColumn<QString>("link");    // relative to the project, or the sequence moved aside
    QTest::addColumn<QString>("pointsAt"); // relative to the link's folder
    QTest::addColumn<QString>("warning"); // %1: the link's path
    const QString movedAside = "The sequence SEQX is left as the link %1 by a download that did not end: the program "
                               "never renames a link. Rename it SEQX by hand.";
    const QString unmarked = "The interrupted merge into M left its source L unmarked: %1 is a link, which the "
                             "program never renames. Rename L_data.txt inside it to L_UsedForMerge_data.txt, then the "
                             "link to L_UsedForMerge, by hand.";
    QTest::newRow("a linked sequence moved aside by a cut download") << true << "raw/SEQX" << "SEQ" << movedAside;
    QTest::newRow("a linked sequence moved aside, its drive not mounted")
        << true << "raw/SEQX" << "../../drive-not-mounted/SEQX" << movedAside;
    QTest::newRow("a linked merge source left unmarked") << false << "raw/L" << "SEQ" << unmarked;
    QTest::newRow("a linked merge source left unmarked, its drive not mounted")
        << false << "raw/L" << "../../drive-not-mounted/L" << unmarked;
}

void TestLeftovers::linksLeftAsTheyAreAreNamed()
{
    QFETCH(bool, movedAside);
    QFETCH(QString, link);
    QFETCH(QString, pointsAt);
    QFETCH(QString, warning);
    const QString p = makeProject();
    const QString path = movedAside ? WriteAside::MovedAside(p + "/" + link, 0) : p + "/" + link;
    QVERIFY(QFile::link(pointsAt, path));
    if (!movedAside) {
        // The merged sequence M, cut before it marked its source L.
        TestProject::Touch(p + "/raw/M/M_data.txt", "whole\n");
        TestProject::Touch(p + "/raw/M/Merge.log", (p + "/raw/L/L_data.txt used as base file by copy\n").toLatin1());
        TestProject::Touch(p + "/raw/M/" + SequenceRename::MergeMarkingName());
    }
    const QStringList before = listing(p);
    const QString expected = warning.arg(QFileInfo(path).absoluteFilePath());

    for (int opening = 1; opening <= 2; ++opening) {
        open(p);
        QCOMPARE(listing(p), before);
        QVERIFY2(warnings().count(expected) == opening, qPrintable(expected + "\n" + warnings().join('\n')));
    }
}

void TestLeftovers::linkMovedAsideNotNamedWhileItsNameIsHeld_data()
{
    // The sequence SEQX linked in from elsewhere, moved aside by a cut
    // download: while a download of SEQX is queued, or a folder holds its
    // name, the project has not lost it, and no opening tells the operator
    // to rename the link.
    QTest::addColumn<bool>("queued"); // a download of SEQX waits in the worker's queue
    QTest::addColumn<bool>("taken");  // raw/SEQX is a folder of the project
    QTest::newRow("its download queued") << true << false;
    QTest::newRow("its name taken by a folder") << false << true;
}

void TestLeftovers::linkMovedAsideNotNamedWhileItsNameIsHeld()
{
    QFETCH(bool, queued);
    QFETCH(bool, taken);
    const QString p = makeProject();
    const QString link = WriteAside::MovedAside(p + "/raw/SEQX", 0);
    QVERIFY(QFile::link("SEQ", link));
    if (taken)
        TestProject::Touch(p + "/raw/SEQX/SEQX_data.txt", "whole\n");
    // The worker held by a task before the download, which stays queued
    // while the project opens, and is dropped when the worker is let go.
    HeldWorkerTask held(QStringLiteral("test-hold"));
    struct DropQueued {
        ~DropQueued() { g_Worker->cancelRequested = true; }
    } dropQueued;
    if (queued) {
        g_Worker->QueueTask(p, QStringLiteral("hold"), QStringLiteral("test-hold"));
        QVERIFY(held.WaitStarted(30000));
        g_Worker->QueueTask(p, QStringLiteral("SEQX"), QStringLiteral("retrievefromsensor"));
    }
    const QStringList before = listing(p);
    const ProjectSnapshot::Snapshot bytes = ProjectSnapshot::Take(p);

    open(p);
    QCOMPARE(listing(p), before);
    QCOMPARE(ProjectSnapshot::Take(p), bytes);
    QVERIFY2(warnings().filter(QFileInfo(link).fileName()).isEmpty(), qPrintable(warnings().join('\n')));
}

void TestLeftovers::linkedFoldersNotWalked_data()
{
    // A folder linked into the project from elsewhere, holding what looks
    // like the program's leftovers under its writers' names, or like a
    // sequence's renaming or a merge's marking cut short: the link is not
    // followed, and what it points to is not the project's to sweep, finish
    // or undo.
    QTest::addColumn<int>("kind");       // how inside was put aside (-1: it was not)
    QTest::addColumn<QString>("link");   // relative to the project
    QTest::addColumn<QString>("inside"); // a file of the linked folder, relative to it
    QTest::addColumn<Files>("holds");    // what else the linked folder holds
    QTest::newRow("a sequence holding an archive's file aside")
        << int(Aside::File) << "raw/LINKED" << "images.zip" << Files();
    QTest::newRow("a sample's results holding an archive set aside")
        << int(Aside::SetAside) << "vindata/s2" << "s2_Particule.zip" << Files();
    QTest::newRow("a folder of the project's root holding a file aside")
        << int(Aside::File) << "notes" << "a.txt" << Files();
    // Finished, the renaming would rename the link A.
    QTest::newRow("a sequence A holding only its data file renamed for a merge")
        << -1 << "raw/A" << "A_UsedForMerge_data.txt" << Files();
    // Finished, the marking would rename the project's own SEQ, and remove
    // the marking from the folder elsewhere.
    QTest::newRow("a merged sequence M marking its sources, SEQ among them")
        << -1 << "raw/M" << SequenceRename::MergeMarkingName()
        << Files { { "M_data.txt", "merged\n" },
                   { "Merge.log", "/media/cruise-2023/raw/SEQ/SEQ_data.txt used as base file by copy\n" } };
}

void TestLeftovers::linkedFoldersNotWalked()
{
    QFETCH(int, kind);
    QFETCH(QString, link);
    QFETCH(QString, inside);
    QFETCH(Files, holds);
    const QString p = makeProject();
    const QString elsewhere = QDir::currentPath() + "/elsewhere";
    QDir(elsewhere).removeRecursively();
    TestProject::Touch(elsewhere + "/" + inside, "kept elsewhere");
    for (auto file = holds.cbegin(); file != holds.cend(); ++file)
        TestProject::Touch(elsewhere + "/" + file.key(), file.value());
    if (kind >= 0) {
        const QString name = nameAside(Aside(kind), elsewhere + "/" + inside);
        QVERIFY(!name.isEmpty());
        TestProject::Touch(name, "kept elsewhere");
    }
    QVERIFY(QFile::link(elsewhere, p + "/" + link));
    const QStringList project = listing(p);
    const QStringList kept = listing(elsewhere);
    const ProjectSnapshot::Snapshot projectBytes = ProjectSnapshot::Take(p);
    const ProjectSnapshot::Snapshot keptBytes = ProjectSnapshot::Take(elsewhere);

    open(p);
    QCOMPARE(listing(p), project);
    QCOMPARE(listing(elsewhere), kept);
    QCOMPARE(ProjectSnapshot::Take(p), projectBytes);
    QCOMPARE(ProjectSnapshot::Take(elsewhere), keptBytes);
}

void TestLeftovers::archiveWriterKeepsALinkNamedAsItsFileAside()
{
    // Before it writes, an archive's writer clears what an earlier cut write
    // of the same archive left aside: a file, never a link of that name.
    const QString p = makeProject();
    const QString archive = p + "/raw/SEQ/images.zip";
    const QString name = nameAside(Aside::File, archive);
    QVERIFY(QFile::link("SEQ_data.txt", name));
    const QString left = writtenAside(archive, "cut");

    QVERIFY(VerifiedZip::Write(archive, { { "a.png", "png" } }, nullptr, true));
    QVERIFY(QFileInfo(name).isSymLink());
    QVERIFY(!QFileInfo::exists(left));
    QCOMPARE(TestFiles::Read(p + "/raw/SEQ/SEQ_data.txt"), QByteArray("whole\n"));
}

void TestLeftovers::writesInProgressKept()
{
    const QString p = makeProject();
    const QStringList whole = listing(p);
    {
        // The cruise information, an archive and a merge in the middle of
        // their writes in this process (their names claimed before they exist).
        const WriteAside::Claim info(p + "/config/cruise_info.txt");
        writtenAside(p + "/config/cruise_info.txt", "half");
        const WriteAside::Claim archive(p + "/raw/SEQ/images.zip");
        writtenAside(p + "/raw/SEQ/images.zip", "half");
        const WriteAside::Claim merge(WriteAside::FolderTemplate(p + "/raw"));
        QTemporaryDir merging(WriteAside::FolderTemplate(p + "/raw"));
        merging.setAutoRemove(false);
        TestProject::Touch(merging.path() + "/M/M_data.txt", "half");
        const QStringList during = listing(p);

        open(p);
        QCOMPARE(listing(p), during);
    }
    // Once they end without taking their names (the program gone), the next
    // opening sweeps them all.
    open(p);
    QCOMPARE(listing(p), whole);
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
    }
    QTemporaryDir d(WriteAside::FolderTemplate(p + "/raw"));
    QVERIFY(d.isValid());
    QVERIFY(WriteAside::IsFolder(QFileInfo(d.path()).fileName()));
}

ZEM_TEST_MAIN(TestLeftovers)
#include "test_leftovers.moc"
