// What a power cut or a full disk does to the project: every operation that
// writes it flushes what takes a name before the rename and the folder after
// it; run on a disk that fills up (a file-size limit, as "ulimit -f" sets
// it), each one reports the failure and leaves the project as it was, or,
// when it had room, as a clean run leaves it; and it runs whole again once
// there is room. The download (against the simulated instrument) and the
// particle processing go through the worker's own row.
// The simulator's state has a member named "slots": its headers come before Qt's.
#include "SimulatedDownloads.h"

#include "core/ZipEntryWriter.h"
#include "instrument/modes.h"
#include "mainwindow/ProcessingTaskWiring.h"
#include "processing/OdvExport.h"
#include "processing/SampleDataProcessor.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SdSequenceList.h"
#include "project/SequenceRetrieval.h"
#include "sampletools/SequenceMerge.h"

#include "FileSizeLimit.h"
#include "ProjectSnapshot.h"
#include "ProcessingFixture.h"
#include "QtTestStd.h"
#include "SyncLog.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"
#include "WorkerIdle.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <random>
#include <stdexcept>

namespace {
const QString kSequence = QStringLiteral("SEQ_VIGS");
// A sequence of a long data file and no images: its data file is the
// download's largest file, the one a full disk cuts.
const QString kDataOnly = QStringLiteral("SEQ_DATAONLY");

QString sequenceOf(const QString& operation)
{
    return operation == QLatin1String("download without images") ? kDataOnly : kSequence;
}

// Lines of image records after the configuration lines of the fixture's
// data file, so many that the file takes more than one block to write.
QByteArray longDataFile(const QString& fixture, int records)
{
    QByteArray data = TestFiles::Read(fixture);
    for (int i = 0; i < records; ++i)
        data += QStringLiteral("20210612-%1-%2,%3,3.5,1:64,%4,120.5,0.25;81,1,98,0.1;\n")
                    .arg(QTime(11, 0).addSecs(i / 2).toString(QStringLiteral("HHmmss")))
                    .arg(i, 6, 10, QLatin1Char('0'))
                    .arg(1.0 + i * 0.01, 0, 'f', 2)
                    .arg(i % 7)
                    .toLatin1();
    return data;
}

using ProjectSnapshot::Snapshot;
const auto snapshot = ProjectSnapshot::Take;

// The largest file at path or below it: what a file-size limit cuts first.
qint64 largestFile(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return QFileInfo(path).size();
    qint64 largest = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        largest = std::max(largest, it.fileInfo().size());
    }
    return largest;
}

// Names whose content differs, for a failure's message.
QString differences(const Snapshot& a, const Snapshot& b)
{
    QStringList names;
    QStringList all = a.keys() + b.keys();
    all.removeDuplicates();
    for (const QString& name : all)
        if (a.value(name, "absent") != b.value(name, "absent"))
            names << name;
    return names.join(QStringLiteral(", "));
}

void writeZip(const QString& path, const QString& prefix, int count)
{
    QVERIFY(ProjectSnapshot::WriteNoiseZip(path, prefix, count));
}
}

class TestDurability : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void renamesReachTheDisk_data();
    void renamesReachTheDisk();
    void namesAsideAreSweptWhenLeft_data();
    void namesAsideAreSweptWhenLeft();
    void fullDiskLosesNothing_data();
    void fullDiskLosesNothing();

private:
    // The operation's project as it stands before the operation, always at
    // the same path (its files name it).
    QString Prepare(const QString& operation);
    // Runs it; false with the failure it reported.
    bool Run(const QString& operation, const QString& project, QString* why);
    // What the operation gives its name to.
    QString Target(const QString& operation, const QString& project) const;
    // What a clean run leaves.
    const Snapshot& Clean(const QString& operation);

    SimulatedLink link;
    QMap<QString, Snapshot> clean;
    QMap<QString, qint64> largest;
};

void TestDurability::initTestCase()
{
    QVERIFY(OpenForDownloads(link));
    ProcessingTasks::Register(ProcessingTaskWiring::Work());
    const QByteArray data = longDataFile(QStringLiteral(ZEM_FIXTURES_DIR "/sequencemerge/seqA_data.txt"), 20000);
    link.card->AddFile(SimSequenceCard::PathOf(kDataOnly.toStdString(), kDataOnly.toStdString() + "_data.txt"),
                       data.toStdString());
    link.card->UpdateTree();
    SdSequenceList::Replace(SdSequenceList::Parse(QByteArray::fromStdString(link.card->Contents(SimUdpCard::TreeName))));
}

void TestDurability::cleanupTestCase()
{
    QVERIFY(WaitForWorkerIdle());
    link.Close();
}

QString TestDurability::Prepare(const QString& operation)
{
    const QString root = QDir::current().absoluteFilePath(operation.split(QLatin1Char(' ')).first());
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    if (operation.startsWith(QLatin1String("download"))) {
        const QString p = TestProject::Make(root, QStringLiteral("zem6_sim001_2024_cruise"));
        if (operation == QLatin1String("download over a copy")) {
            QString why;
            if (!Run(QStringLiteral("download"), p, &why))
                qFatal("the earlier copy was not downloaded: %s", qPrintable(why));
            // Told apart from the new one.
            TestProject::Touch(p + "/raw/" + kSequence + "/" + kSequence + "_synthetic.txt", "the earlier copy\n");
        }
        return p;
    }
    if (operation.startsWith(QLatin1String("merge"))) {
        const QString p = TestProject::Make(root, QStringLiteral("zem6_sim001_2024_merge"));
        const bool images = operation == QLatin1String("merge");
        for (const char* s : { "seqA", "seqB" }) {
            const QString folder = p + "/raw/" + s;
            QDir().mkpath(folder);
            const QString fixture = QStringLiteral(ZEM_FIXTURES_DIR "/sequencemerge/") + s + "_data.txt";
            // Without images the merged data file is the largest file.
            TestProject::Touch(folder + "/" + s + "_data.txt",
                               images ? TestFiles::Read(fixture) : longDataFile(fixture, 12000));
            if (images)
                writeZip(folder + "/images.zip", QString::fromLatin1(s), 3);
        }
        return p;
    }
    const QString p = ProcessingFixture::Make(root);
    if (operation == QLatin1String("ODV export")) {
        for (const char* sample : { "depth1", "time1" })
            if (!SampleDataProcessor(p, QString::fromLatin1(sample)).ProcessData())
                qFatal("the fixture's sample %s was not processed", sample);
    }
    return p;
}

bool TestDurability::Run(const QString& operation, const QString& p, QString* why)
{
    why->clear();
    const bool download = operation.startsWith(QLatin1String("download"));
    if (download || operation == QLatin1String("particle processing")) {
        // Through the worker's row, as the page queues it.
        if (download)
            g_Worker->QueueTask(p, sequenceOf(operation), QStringLiteral("retrievefromsensor"));
        else
            g_Worker->QueueTask(p, QStringLiteral("depth1"), QStringLiteral("Data"));
        if (!WaitForWorkerIdle())
            qFatal("the %s did not end", qPrintable(operation));
        const QString status = g_Worker->StatusText();
        if (status.endsWith(QLatin1String(" done!!")))
            return true;
        *why = status;
        return false;
    }
    if (operation.startsWith(QLatin1String("merge")))
        return SequenceMerge::Write(p, QStringLiteral("M"), { QStringLiteral("seqA"), QStringLiteral("seqB") }, why);
    Project project;
    project.Load(p, true);
    if (operation == QLatin1String("sample table")) {
        project.meta.SetValue(0, QStringLiteral("comment"), QStringLiteral("first cast, %1").arg(QString(400, 'x')));
        return project.meta.SaveFile(project.GetMetaHeaderPath(), why);
    }
    if (operation == QLatin1String("cruise information"))
        return project.SaveCruiseInfo({ { QStringLiteral("do_name"), QStringLiteral("A. Operator") },
                                        { QStringLiteral("do_email"), QString(300, 'o') + "@example.org" } },
                                      why);
    try {
        OdvExportProjectFile(project, Target(operation, p));
        return true;
    } catch (const std::exception& e) {
        *why = QString::fromLatin1(e.what());
        return false;
    }
}

QString TestDurability::Target(const QString& operation, const QString& p) const
{
    if (operation.startsWith(QLatin1String("download")))
        return p + "/raw/" + sequenceOf(operation);
    if (operation.startsWith(QLatin1String("merge")))
        return p + "/raw/M";
    Project project;
    project.Load(p, true);
    if (operation == QLatin1String("sample table"))
        return project.GetMetaHeaderPath();
    if (operation == QLatin1String("cruise information"))
        return p + QStringLiteral("/config/cruise_info.txt");
    if (operation == QLatin1String("particle processing"))
        return SampleDataProcessor(p, QStringLiteral("depth1")).particuleZipPath;
    return project.GetResultsDir().filePath(QStringLiteral("project_odv.txt"));
}

const Snapshot& TestDurability::Clean(const QString& operation)
{
    if (!clean.contains(operation)) {
        const QString p = Prepare(operation);
        QString why;
        if (!Run(operation, p, &why))
            qFatal("%s failed with room on the disk: %s", qPrintable(operation), qPrintable(why));
        clean.insert(operation, snapshot(p));
        largest.insert(operation, largestFile(Target(operation, p)));
    }
    return clean[operation];
}

namespace {
const QStringList kOperations { "download",         "download over a copy", "download without images",
                                "merge",            "merge without images", "sample table",
                                "cruise information", "particle processing", "ODV export" };
}

void TestDurability::renamesReachTheDisk_data()
{
    QTest::addColumn<QString>("operation");
    for (const QString& operation : kOperations)
        QTest::newRow(qPrintable(operation)) << operation;
}

void TestDurability::renamesReachTheDisk()
{
    QFETCH(QString, operation);
    const QString p = Prepare(operation);
    SyncLog log;
    QString why;
    QVERIFY2(Run(operation, p, &why), qPrintable(why));
    QVERIFY2(log.Durable(Target(operation, p)), qPrintable(log.Describe()));
}

void TestDurability::namesAsideAreSweptWhenLeft_data()
{
    renamesReachTheDisk_data();
}

void TestDurability::namesAsideAreSweptWhenLeft()
{
    // Whatever hidden name an operation writes aside under before it renames
    // it (its writers' own names, not retyped here) is one the project's
    // opening takes away when the end of the program leaves it there.
    QFETCH(QString, operation);
    const QString p = Prepare(operation);
    QList<QPair<QString, QString>> renames;
    {
        SyncLog log;
        QString why;
        QVERIFY2(Run(operation, p, &why), qPrintable(why));
        renames = log.Renames();
    }
    const Snapshot done = snapshot(p);
    QStringList left;
    for (const auto& rename : renames) {
        // A visible name is the operator's (a merge's source marked used).
        if (!QFileInfo(rename.first).fileName().startsWith(QLatin1Char('.')))
            continue;
        TestProject::Touch(QFileInfo(rename.second).isDir() ? rename.first + QStringLiteral("/cut.txt") : rename.first,
                           "cut");
        left << rename.first;
    }
    QVERIFY(!left.isEmpty());
    Project project;
    Project* const before = g_Project;
    g_Project = &project;
    project.Load(p, true);
    g_Project = before;
    const Snapshot opened = snapshot(p);
    QVERIFY2(opened == done, qPrintable(left.join(QLatin1Char('\n')) + "\n" + differences(done, opened)));
}

void TestDurability::fullDiskLosesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<double>("room"); // of the largest file the operation writes
    const QList<QPair<const char*, double>> rooms { { "no room", 0.0 }, { "a tenth", 0.1 }, { "half", 0.5 },
                                                    { "all but a byte", -1.0 }, { "twice", 2.0 } };
    for (const QString& operation : kOperations)
        for (const auto& room : rooms)
            QTest::addRow("%s, %s", qPrintable(operation), room.first) << operation << room.second;
}

void TestDurability::fullDiskLosesNothing()
{
    QFETCH(QString, operation);
    QFETCH(double, room);
    const Snapshot& whole = Clean(operation);
    const qint64 written = largest.value(operation);
    const qint64 limit = room < 0 ? written - 1 : qint64(double(written) * room);

    const QString p = Prepare(operation);
    const Snapshot before = snapshot(p);
    QString why;
    bool done;
    {
        FileSizeLimit full { rlim_t(limit) };
        QVERIFY(full.active);
        done = Run(operation, p, &why);
    }
    const Snapshot after = snapshot(p);
    // The table's figures: what each trial reported.
    qInfo().noquote() << QStringLiteral("%1 bytes of %2: %3").arg(limit).arg(written).arg(done ? QStringLiteral("done") : why);
    if (limit < written) {
        // Reported, and the project as it was: no cut file under its name,
        // nothing left beside it.
        QVERIFY2(!done, qPrintable(QStringLiteral("a limit of %1 bytes under %2").arg(limit).arg(written)));
        QVERIFY(!why.isEmpty());
        // The report says why, in the file system's own words.
        QVERIFY2(why.contains(FileSizeLimit::Reason()), qPrintable(why));
        QVERIFY2(after == before, qPrintable(differences(before, after)));
    } else {
        QVERIFY2(done, qPrintable(why));
        QVERIFY2(after == whole, qPrintable(differences(whole, after)));
        return;
    }
    // With room again, the operation runs whole.
    QVERIFY2(Run(operation, p, &why), qPrintable(why));
    const Snapshot again = snapshot(p);
    QVERIFY2(again == whole, qPrintable(differences(whole, again)));
}

ZEM_TEST_MAIN(TestDurability)
#include "test_durability.moc"
