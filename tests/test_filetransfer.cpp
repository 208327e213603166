// The file-transfer page against the simulated instrument: the file list and
// the sequence downloads run as worker tasks through the program's real
// serial (pseudo-terminal) and UDP (127.0.0.1) code.
// The simulator's state has a member named "slots": its headers come before Qt's.
#include "SimSequenceCard.h"
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "core/FileSync.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/PelTraceMgrShutdown.h"
#include "core/WriteAside.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/eth.h"
#include "instrument/modes.h"
#include "project/CThWorker.h"
#include "project/FFileTransfert.h"
#include "project/Project.h"
#include "project/SdSequenceList.h"
#include "project/SequenceRetrieval.h"

#include "BoxCapture.h"
#include "FileSizeLimit.h"
#include "KillPoint.h"
#include "QtTestStd.h"
#include "ReceiveTimeOut.h"
#include "TestFiles.h"
#include "TestProject.h"
#include "TestSandbox.h"
#include "WorkerIdle.h"
#include "ZipHeaders.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtEndian>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <atomic>
#include <memory>
#include <mutex>

using sim::Model;
using sim::SimRule;

Q_DECLARE_METATYPE(SimUdpFault)
Q_DECLARE_METATYPE(QVector<SimUdpFault>)

namespace {
std::mutex g_traceMutex;
QStringList g_traces;

int traced(const QString& text)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_traces.count(text);
}

struct ZipEntry {
    QString name;
    QByteArray data;
};

QList<ZipEntry> zipEntries(const QString& path)
{
    QList<ZipEntry> entries;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        entries.append({ zip.getCurrentFileName(), file.readAll() });
    }
    return entries;
}

// Every file below folder (hidden ones too) with its bytes, by relative path.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    return files;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The staging folder a download of target fills, under its writer's name,
// holding file (relative to it).
QString stagingFolder(const QString& target, const QString& file)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QTemporaryDir d(WriteAside::DownloadTemplate(target));
    d.setAutoRemove(false);
    TestProject::Touch(d.path() + QLatin1Char('/') + file, "partial\n");
    return d.path();
}

QByteArray cardBytes(const SimUdpCard& card, const std::string& path)
{
    return QByteArray::fromStdString(card.Contents(path));
}

// What in a downloaded sequence's folder differs from the card, as the
// listing names its files: the data and synthetic files byte for byte, one
// entry of images.zip per image in listed order, vignettes byte for byte and
// frames pixel for pixel (a frame of no camera's size has none). Empty when
// all is the instrument's.
QString differencesFromTheCard(const SimUdpCard& card, const QString& folder, const SdSequenceInfo& e)
{
    const auto onCard = [&](const QByteArray& file) { return cardBytes(card, (e.folder + file).toStdString()); };
    QStringList differences;
    for (const QByteArray& file : { e.dataFile, e.syntheticFile })
        if (!file.isEmpty() && TestFiles::Read(folder + QLatin1Char('/') + QString::fromUtf8(file)) != onCard(file))
            differences << QString::fromUtf8(file);
    const QList<ZipEntry> entries = zipEntries(folder + "/images.zip");
    int next = 0;
    for (const QByteArray& name : e.imageFiles) {
        const QByteArray bytes = onCard(name);
        const bool frame = name.endsWith(".raw");
        if (frame && bytes.size() != 5066000 && bytes.size() != 5126160)
            continue;
        if (next >= entries.size()) {
            differences << QString::fromUtf8(name) + " missing";
            continue;
        }
        const ZipEntry& entry = entries[next++];
        if (!frame) {
            if (entry.name != QString::fromUtf8(name) || entry.data != bytes)
                differences << QString::fromUtf8(name);
            continue;
        }
        const bool wide = bytes.size() == 5126160;
        const cv::Mat expected(2056, 2464, CV_8UC1, const_cast<char*>(bytes.constData()) + (wide ? 11 * 2480 : 0),
                               size_t(wide ? 2480 : 2464));
        const cv::Mat image = cv::imdecode(cv::Mat(1, entry.data.size(), CV_8UC1, const_cast<char*>(entry.data.constData())),
                                           cv::IMREAD_UNCHANGED);
        if (entry.name != QString::fromUtf8(name).replace(".raw", ".png") || image.size() != expected.size()
            || image.type() != CV_8UC1 || cv::norm(image, expected, cv::NORM_INF) != 0.0)
            differences << QString::fromUtf8(name);
    }
    if (next != entries.size())
        differences << QStringLiteral("%1 entries more").arg(entries.size() - next);
    return differences.join(QStringLiteral(", "));
}

}

class TestFileTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void listThenDownloadMissing();
    void failedImageTransfer_data();
    void failedImageTransfer();
    void fileSentEmptyFailsTheDownload_data();
    void fileSentEmptyFailsTheDownload();
    void hostileListingLeavesTheProjectAlone();
    void failedListAfterAGoodOneShowsTheBox_data();
    void failedListAfterAGoodOneShowsTheBox();
    void downloadLandsInTheProjectOfItsTask();
    void leftoversOfACutDownloadGo();
    void copyMovedAsideComesBackWhenTheProjectOpens();
    void heldDownloadKeepsItsStagingFolder();
    void copyMovedAsideComesBackAtOnceWhenTheNewOneFails();
    void downloadWhoseFolderIsEmptiedFails_data();
    void downloadWhoseFolderIsEmptiedFails();
    void earlierCopyStandsAsideOnlyAcrossTheRenames();
    void linkedEarlierCopyKeepsItsFolder();
    void linkAtTheMovedAsideNameStays();
    void fullDiskAtTheArchiveDirectoryKeepsTheEarlierCopy();
    void gridFollowsADownloadOfTheButton();
    void sequenceInTheProjectIsNotDownloadedAgain_data();
    void sequenceInTheProjectIsNotDownloadedAgain();
    void lateAnswerNeverPassesForAnother_data();
    void lateAnswerNeverPassesForAnother();
    void lostRequestsAreAskedAgain_data();
    void lostRequestsAreAskedAgain();

private:
    template <class T>
    T* child(const char* name) const { return page->findChild<T*>(QString::fromLatin1(name)); }
    QTableWidget* grid() const { return child<QTableWidget>("tbl"); }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    QMap<QString, QString> gridStatuses() const;
    // Holds the worker with a task of its own until released.
    void holdWorker();
    void releaseWorker();
    QString openProject(const QString& name);
    // Downloads one sequence of the card's listing into project as the
    // buttons queue it, and waits until the worker is done.
    void download(const QString& project, const char* sequence);
    // SEQ_VIGS downloaded into project, then changed by hand so that it
    // differs from a new download; its files as they then are.
    QMap<QString, QByteArray> earlierCopy(const QString& project, const QString& sequence = QStringLiteral("SEQ_VIGS"));
    // Fills the list from the simulated card's listing, without the instrument.
    void listFromTheCard();
    void selectRow(const QString& sequence);

    SimulatedLink link;
    std::unique_ptr<FFileTransfert> page;
    QSemaphore held, release;
    int projects = 0;
};

void TestFileTransfer::initTestCase()
{
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this, [](PelTraceMgrMsgPtr m) {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_traces << m->text;
    }, Qt::DirectConnection);

    QVERIFY(link.Open(SimulatedLink::Card::Sequences));
    sensor_model = "LP";

    g_Project = new Project(nullptr);
    g_Worker = new CThWorker();
    page = std::make_unique<FFileTransfert>();
    CThWorker::RegisterTask(QStringLiteral("TestHold"), [this](CThWorker&, const ZemTaskInfo&) {
        held.release();
        release.acquire();
    });
}

void TestFileTransfer::init()
{
    // Unpaced: the link's pace is the bench's business.
    link.udp->SetRate(0);
    link.udp->ClearFaults();
    // Nothing an earlier test left unanswered is sent, or waited for.
    link.udp->Cancel();
    EthOwedAnswers::Forget();
    link.sim->clearRules();
    link.sim->clearLog();
    // Traces reach the list from the dispatcher's thread, after their task
    // ended: what an earlier test's tasks traced is handed on before the
    // list is cleared, never counted here.
    QVERIFY(WaitForWorkerIdle());
    PelTraceMgrShutdown::Flush();
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_traces.clear();
}

void TestFileTransfer::cleanup()
{
    QVERIFY(WaitForWorkerIdle());
    SimSequenceCard::Fill(*link.card);
    child<QCheckBox>("cbDoTreeUpdate")->setChecked(true);
}

void TestFileTransfer::cleanupTestCase()
{
    page.reset();
    link.Close();
}

QMap<QString, QString> TestFileTransfer::gridStatuses() const
{
    QMap<QString, QString> statuses;
    for (int row = 0; row < grid()->rowCount(); ++row)
        statuses.insert(grid()->item(row, 0)->text(), grid()->item(row, 3)->text());
    return statuses;
}

void TestFileTransfer::holdWorker()
{
    g_Worker->QueueTask(QStringLiteral("/held"), QString(), QStringLiteral("TestHold"));
    QVERIFY(held.tryAcquire(1, 5000));
}

void TestFileTransfer::releaseWorker()
{
    release.release();
}

QString TestFileTransfer::openProject(const QString& name)
{
    const QString path = TestProject::Make(QDir::currentPath(), QStringLiteral("zem6_sim001_2024_%1%2").arg(name).arg(++projects));
    g_Project->Load(path, true);
    return g_Project->path;
}

void TestFileTransfer::download(const QString& project, const char* sequence)
{
    SdSequenceList::Replace(SdSequenceList::Parse(cardBytes(*link.card, SimUdpCard::TreeName)));
    QSignalSpy updated(g_Project, &Project::ProjectUpdated);
    SequenceRetrieval::RequestUnitSetup();
    g_Worker->QueueTask(project, QString::fromLatin1(sequence), "retrievefromsensor");
    QVERIFY(updated.wait(60000));
    QVERIFY(WaitForWorkerIdle());
}

QMap<QString, QByteArray> TestFileTransfer::earlierCopy(const QString& project, const QString& sequence)
{
    download(project, sequence.toLatin1().constData());
    TestProject::Touch(project + "/raw/" + sequence + "/" + sequence + "_synthetic.txt", "the earlier copy\n");
    return snapshot(project + "/raw/" + sequence);
}

void TestFileTransfer::listFromTheCard()
{
    SdSequenceList::Replace(SdSequenceList::Parse(cardBytes(*link.card, SimUdpCard::TreeName)));
    click("btRefresh");
}

void TestFileTransfer::selectRow(const QString& sequence)
{
    const QList<QTableWidgetItem*> found = grid()->findItems(sequence, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    grid()->selectRow(found[0]->row());
}

void TestFileTransfer::listThenDownloadMissing()
{
    BoxCapture boxes;
    const QString p = openProject("empty");
    QVERIFY(!p.isEmpty());

    // The list: SDListDone comes before the counter update that ends the task.
    QStringList signalOrder;
    {
        QObject listening; // the connections end here, also on an early return
        connect(g_Worker, &CThWorker::SDListDone, &listening, [&] { signalOrder << "SDListDone"; });
        connect(g_Worker, &CThWorker::UpdatedCounter, &listening, [&] { signalOrder << g_Worker->StatusText(); });
        click("btGetFileList");
        QVERIFY(WaitForWorkerIdle());
    }
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(link.sim->countOf("$PU:treeupdate;"), 1);
    QVERIFY(signalOrder.size() >= 2);
    QCOMPARE(signalOrder.at(signalOrder.size() - 2), QStringLiteral("SDListDone"));
    QCOMPARE(signalOrder.last(), QStringLiteral("Retrieve file liste from sensor done!!"));
    QCOMPARE(grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Sequence (4)"));
    QCOMPARE(gridStatuses(), (QMap<QString, QString> { { "AUTOCHECK", "N/A" }, { "SEQ_FRAMES", "Not in project" },
                                                        { "SEQ_NODATA", "Not in project" }, { "SEQ_VIGS", "Not in project" } }));
    QCOMPARE(grid()->item(1, 1)->text(), QStringLiteral("3")); // SEQ_FRAMES: vignettes, frames
    QCOMPARE(grid()->item(1, 2)->text(), QStringLiteral("3"));

    // The processing unit's set-up runs on the worker, before the first
    // download of the click, never on this thread.
    holdWorker();
    link.sim->clearLog();
    click("btTransfertMissing");
    QCOMPARE(link.sim->commandCount(), 0);
    const int queued = g_Worker->pendingCount.load();
    click("btRefresh");
    const QString scheduled = gridStatuses().value("SEQ_VIGS");
    releaseWorker();
    QCOMPARE(queued, 4); // every row not "OK", AUTOCHECK included
    QCOMPARE(scheduled, QStringLiteral("transfer scheduled"));
    QVERIFY(WaitForWorkerIdle(120000));
    const auto sent = link.sim->commands();
    const auto firstDump = std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("$PU:filedump,", 0) == 0; });
    QVERIFY(firstDump != sent.end());
    QVERIFY(std::any_of(sent.begin(), firstDump, [](const std::string& l) { return l.rfind("$PU:ethlink,2,", 0) == 0; }));
    QVERIFY(boxes.shown.isEmpty());

    using SimSequenceCard::PathOf;
    // Frames: both sizes stored as PNG, pixel for pixel; the odd one skipped.
    const QString frames = p + "/raw/SEQ_FRAMES/";
    QCOMPARE(TestFiles::Read(frames + "SEQ_FRAMES_data.txt"), cardBytes(*link.card, PathOf("SEQ_FRAMES", "SEQ_FRAMES_data.txt")));
    QCOMPARE(TestFiles::Read(frames + "SEQ_FRAMES_synthetic.txt"), cardBytes(*link.card, PathOf("SEQ_FRAMES", "SEQ_FRAMES_synthetic.txt")));
    // Readable as any folder made in the project, not private as a temporary one.
    QCOMPARE(QFileInfo(frames).permissions(), QFileInfo(p + "/raw").permissions());
    const QList<ZipEntry> entries = zipEntries(frames + "images.zip");
    QStringList names;
    for (const ZipEntry& e : entries)
        names << e.name;
    QCOMPARE(names, QStringList({ "images/20240101-120000_000.vig", "images/20240101-120001_001.vig",
                                  "images/20240101-120002_002.vig", "images/20240101-120003_003.png",
                                  "images/20240101-120004_004.png" }));
    QCOMPARE(entries[1].data, cardBytes(*link.card, PathOf("SEQ_FRAMES", "images/20240101-120001_001.vig")));
    QCOMPARE(ZipHeaders::ModeFaults(TestFiles::Read(frames + "images.zip")), QString());
    const struct {
        int entry;
        const char* raw;
        int offset;
        int rowBytes;
    } frameChecks[] = { { 3, "images/20240101-120003_003.raw", 0, 2464 },
                        { 4, "images/20240101-120004_004.raw", 11 * 2480, 2480 } };
    for (const auto& f : frameChecks) {
        const QByteArray raw = cardBytes(*link.card, PathOf("SEQ_FRAMES", f.raw));
        const cv::Mat expected(2056, 2464, CV_8UC1, const_cast<char*>(raw.constData()) + f.offset, size_t(f.rowBytes));
        const QByteArray& png = entries[f.entry].data;
        const cv::Mat image = cv::imdecode(cv::Mat(1, png.size(), CV_8UC1, const_cast<char*>(png.constData())), cv::IMREAD_UNCHANGED);
        QCOMPARE(image.type(), CV_8UC1);
        QCOMPARE(image.size(), expected.size());
        QCOMPARE(cv::norm(image, expected, cv::NORM_INF), 0.0);
    }
    QTRY_COMPARE(traced("Invalid file size for images/20240101-120005_005.raw"), 1);

    QCOMPARE(zipEntries(p + "/raw/SEQ_VIGS/images.zip").size(), 35);
    for (const char* progress : { "Processed image 10/35 ", "Processed image 20/35 ", "Processed image 30/35 " })
        QTRY_COMPARE(traced(progress), 1);
    QCOMPARE(traced("Processed image 40/35 "), 0);
    QTRY_COMPARE(traced("Sequence SEQ_VIGS transfert done"), 1);

    // No data file listed: refused, nothing made.
    QTRY_COMPARE(traced("Sequence SEQ_NODATA not available in seqlist"), 1);
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "SEQ_FRAMES", "SEQ_VIGS" }));

    // The self-check's folder lands under autocheck/, named by the minute.
    const QStringList checks = entriesOf(p + "/autocheck");
    QCOMPARE(checks.size(), 1);
    QVERIFY(QRegularExpression("^\\d{8}_\\d{4}$").match(checks[0]).hasMatch());
    QCOMPARE(TestFiles::Read(p + "/autocheck/" + checks[0] + "/autocheck_data.txt"), QByteArray("autocheck passed\n"));
    QCOMPARE(zipEntries(p + "/autocheck/" + checks[0] + "/images.zip").size(), 1);

    click("btRefresh");
    QCOMPARE(gridStatuses(), (QMap<QString, QString> { { "AUTOCHECK", "N/A" }, { "SEQ_FRAMES", "Some Vignettes missing" },
                                                        { "SEQ_NODATA", "Not in project" }, { "SEQ_VIGS", "OK" } }));
}

void TestFileTransfer::failedImageTransfer_data()
{
    QTest::addColumn<bool>("earlierCopy");
    QTest::addColumn<SimUdpFault>("fault");
    QTest::addColumn<QString>("why");
    // Data file, synthetic file, then the images: the 25th image is transfer 27.
    SimUdpFault silent { SimUdpFault::Silent, 0, 1000 };
    silent.after = 26;
    SimUdpFault missing { SimUdpFault::MissingFile, 0, 1 };
    missing.after = 26;
    const QString failed = "the transfer of images/20240101-120024_024.vig failed: ";
    // Its answer, still owed, is dropped by restarting the unit before the
    // request goes again; silent still, the unit is not asked a third time.
    QTest::newRow("the unit falls silent; the earlier copy is kept")
        << true << silent
        << failed + "the instrument did not answer, even after its processing unit was restarted: check the Ethernet "
                    "cable, then try again; the project's earlier copy is kept";
    QTest::newRow("the file is gone; no earlier copy, nothing lands")
        << false << missing << failed + "the instrument has no such file: get the file list again; nothing was kept in the project";
}

void TestFileTransfer::failedImageTransfer()
{
    QFETCH(bool, earlierCopy);
    QFETCH(SimUdpFault, fault);
    QFETCH(QString, why);
    link.card->AddSequence(SimSequenceCard::Folder, "SEQ_40", 40, {});
    link.card->UpdateTree();
    SdSequenceList::Replace(SdSequenceList::Parse(cardBytes(*link.card, SimUdpCard::TreeName)));
    const QString p = openProject("fail");
    QSignalSpy updated(g_Project, &Project::ProjectUpdated);
    const QString folder = p + "/raw/SEQ_40";

    // As the download buttons do: the unit is made ready by the first download.
    SequenceRetrieval::RequestUnitSetup();
    QMap<QString, QByteArray> before;
    if (earlierCopy) {
        g_Worker->QueueTask(p, "SEQ_40", "retrievefromsensor");
        QVERIFY(updated.wait(60000));
        before = snapshot(folder);
        QCOMPARE(zipEntries(folder + "/images.zip").size(), 40);
    }
    link.udp->Script(fault);
    g_Worker->QueueTask(p, "SEQ_40", "retrievefromsensor");
    QTRY_COMPARE_WITH_TIMEOUT(updated.size(), earlierCopy ? 2 : 1, 60000); // also after a failure
    QVERIFY(WaitForWorkerIdle());
    QTRY_COMPARE(traced("Sequence SEQ_40 unable to retrieve file images/20240101-120024_024.vig"), 1);
    QCOMPARE(traced("Sequence SEQ_40 transfert done"), earlierCopy ? 1 : 0);
    // The row ends as failed, and says why.
    QCOMPARE(g_Worker->StatusText(), "Error : retrievefromsensor SEQ_40 failed : " + why);
    // What did not arrive whole never takes the sequence's name, and no
    // hidden folder is left.
    QCOMPARE(entriesOf(p + "/raw"), earlierCopy ? QStringList({ "SEQ_40" }) : QStringList());
    if (earlierCopy)
        QCOMPARE(snapshot(folder), before);
    QCOMPARE(SdSequenceList::ProjectStatus(p, "SEQ_40", g_SdSequences.value("SEQ_40")),
             earlierCopy ? QByteArray("OK") : QByteArray("Not in project"));
    QMutexLocker lock(&g_SdSequencesMutex);
    QVERIFY(g_CurrentTransfer.isEmpty());
}

void TestFileTransfer::fileSentEmptyFailsTheDownload_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("data file") << "SEQ_VIGS_data.txt";
    QTest::newRow("synthetic file") << "SEQ_VIGS_synthetic.txt";
    QTest::newRow("an image") << "images/20240101-120007_007.vig";
}

void TestFileTransfer::fileSentEmptyFailsTheDownload()
{
    // No file of a sequence is empty: one sent so is a failed transfer, and
    // nothing of the sequence lands.
    QFETCH(QString, file);
    link.card->AddFile(SimSequenceCard::PathOf("SEQ_VIGS", file.toStdString()), std::string());
    const QString p = openProject("empty");
    download(p, "SEQ_VIGS");
    QCOMPARE(g_Worker->StatusText(), QStringLiteral("Error : retrievefromsensor SEQ_VIGS failed : the instrument sent %1 "
                                                    "empty; nothing was kept in the project").arg(file));
    QCOMPARE(entriesOf(p + "/raw"), QStringList());
}

void TestFileTransfer::hostileListingLeavesTheProjectAlone()
{
    BoxCapture boxes;
    const QString p = openProject("hostile");
    TestProject::Touch(p + "/sentinel.txt", "keep\n");
    TestProject::Touch(p + "/../sentinel-outside.txt", "keep too\n");
    link.card->AddFile(SimUdpCard::TreeName, "ZEM6_SIM001/2024/../x_data.txt\n"
                                        "ZEM6_SIM001/2024/../images/a.vig\n"
                                        "ZEM6_SIM001/2024/..\\../x_data.txt\n"
                                        "ZEM6_SIM001/2024/SEQ_VIGS/../../../sentinel_data.txt\n"
                                        "ZEM6_SIM001/2024/SEQ_VIGS//tmp/x.vig\n"
                                        "AUTOCHECK/../../x_data.txt\n"
                                        "ZEM6_SIM001/2024/SEQ_VIGS/SEQ_VIGS_data.txt\n");
    // Unticked: the listing is read as it is, not rebuilt.
    child<QCheckBox>("cbDoTreeUpdate")->setChecked(false);
    click("btGetFileList");
    QVERIFY(WaitForWorkerIdle());
    QCOMPARE(link.sim->countOf("$PU:treeupdate;"), 0);
    QCOMPARE(gridStatuses(), (QMap<QString, QString> { { "SEQ_VIGS", "Not in project" } }));
    click("btTransfertMissing");
    QVERIFY(WaitForWorkerIdle());
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(TestFiles::Read(p + "/sentinel.txt"), QByteArray("keep\n"));
    QCOMPARE(TestFiles::Read(p + "/../sentinel-outside.txt"), QByteArray("keep too\n"));
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "SEQ_VIGS" }));
    QCOMPARE(entriesOf(p + "/raw/SEQ_VIGS"), QStringList({ "SEQ_VIGS_data.txt" }));
}

void TestFileTransfer::failedListAfterAGoodOneShowsTheBox_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("why");
    // Ticked already: no advice to tick it.
    QTest::newRow("listing missing")
        << "missing" << "the instrument holds no file list, though it said it had rebuilt it: try again";
    QTest::newRow("listing rebuild refused")
        << "treeupdate" << "the instrument did not rebuild its file list: try again, or untick \"Refresh ZEM6 internal file list\"";
    QTest::newRow("listing never comes")
        << "silent" << "the instrument did not answer, even after its processing unit was restarted: check the Ethernet cable, then try again";
}

void TestFileTransfer::failedListAfterAGoodOneShowsTheBox()
{
    QFETCH(QString, failure);
    QFETCH(QString, why);
    const ReceiveTimeOut timeOut(1000);
    BoxCapture boxes;
    openProject("list");
    click("btGetFileList");
    QVERIFY(WaitForWorkerIdle());
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(grid()->rowCount(), 4);
    QCOMPARE(g_Worker->StatusText(), QStringLiteral("Retrieve file liste from sensor done!!"));

    if (failure == "missing")
        link.udp->Script({ SimUdpFault::MissingFile, 0, 1 });
    else if (failure == "silent")
        link.udp->Script({ SimUdpFault::Silent, 0, 3 });
    else
        link.sim->addRule(SimRule("$PU:treeupdate;").answer("[PU]:$treeupdate:OK;").times(1)); // no line feed
    click("btGetFileList");
    QVERIFY(WaitForWorkerIdle());
    // A list that did not come is no list: its task fails, and says why.
    QCOMPARE(g_Worker->StatusText(), "Error : treeupdatesdlist  failed : the instrument's file list did not come: " + why);
    QCOMPARE(boxes.titles(), QStringList({ "Network Error" }));
    QCOMPARE(BoxCapture::textOf(boxes.shown[0]),
             QStringLiteral("The application encountered a network issue during data retrieving.\n"
                            " - Check your Ethernet connection (cables)\n"
                            " - Check the firewall settings to provide permissions to DIZovo"));
    QCOMPARE(grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Sequence (0)"));
    // A download queued behind it has no list to go by, and says so.
    g_Worker->QueueTask(g_Project->path, QStringLiteral("SEQ_VIGS"), QStringLiteral("retrievefromsensor"));
    QVERIFY(WaitForWorkerIdle());
    QCOMPARE(g_Worker->StatusText(), QStringLiteral("Error : retrievefromsensor SEQ_VIGS failed : no file list came "
                                                    "from the instrument: get the file list again"));

    // No project: the list is emptied and nothing is queued, for every button.
    g_Project->Load(QString(), true);
    boxes.shown.clear();
    for (const char* button : { "btGetFileList", "btTransfertMissing", "btTrsf1Seq" })
        click(button);
    QCOMPARE(boxes.titles(), QStringList({ "No project ", "No project ", "No project " }));
    QCOMPARE(BoxCapture::textOf(boxes.shown[0]), QStringLiteral("No project open"));
    QCOMPARE(g_Worker->pendingCount.load(), 0);
}

void TestFileTransfer::downloadLandsInTheProjectOfItsTask()
{
    const QString a = openProject("a");
    click("btGetFileList");
    QVERIFY(WaitForWorkerIdle());
    holdWorker();
    // Download Selected queues whatever the row reads.
    const QList<QTableWidgetItem*> found = grid()->findItems("SEQ_VIGS", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    grid()->selectRow(found[0]->row());
    click("btTrsf1Seq");
    const QString b = openProject("b");
    releaseWorker();
    QVERIFY(WaitForWorkerIdle());
    QCOMPARE(zipEntries(a + "/raw/SEQ_VIGS/images.zip").size(), 35);
    QCOMPARE(entriesOf(b + "/raw"), QStringList());
}

void TestFileTransfer::leftoversOfACutDownloadGo()
{
    // What downloads cut off by the end of the program left under raw/.
    const QString p = openProject("cut");
    stagingFolder(p + "/raw/SEQ_VIGS", "SEQ_VIGS_data.txt");
    stagingFolder(p + "/raw/OTHER", "images.zip");
    // Cut between moving the project's copy aside and moving the new one in.
    TestProject::Touch(p + "/raw/.SEQ_FRAMES.old.dizovo-4242-0/SEQ_FRAMES_data.txt", "the only copy\n");
    // Cut while the replaced copy was being removed.
    TestProject::Touch(p + "/raw/.KEPT.old.dizovo-4242-0/KEPT_data.txt", "replaced\n");
    TestProject::Touch(p + "/raw/KEPT/KEPT_data.txt", "current\n");
    download(p, "SEQ_VIGS");
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "KEPT", "SEQ_FRAMES", "SEQ_VIGS" }));
    QCOMPARE(TestFiles::Read(p + "/raw/SEQ_FRAMES/SEQ_FRAMES_data.txt"), QByteArray("the only copy\n"));
    QCOMPARE(TestFiles::Read(p + "/raw/KEPT/KEPT_data.txt"), QByteArray("current\n"));
    QCOMPARE(zipEntries(p + "/raw/SEQ_VIGS/images.zip").size(), 35);
    QTRY_COMPARE(traced("Sequence SEQ_VIGS transfert done"), 1);
}

void TestFileTransfer::copyMovedAsideComesBackWhenTheProjectOpens()
{
    // Cut between moving the project's copy aside and moving the new one in:
    // the next opening of the project puts the copy back, with no download.
    const QString p = openProject("cutover");
    const QString folder = p + "/raw/SEQ_VIGS";
    const QMap<QString, QByteArray> before = earlierCopy(p);
    {
        KillPoint kill(folder);
        download(p, "SEQ_VIGS");
        QVERIFY(kill.Fired());
    }
    QVERIFY(!QFileInfo::exists(folder));
    g_Project->Load(p, true);
    QCOMPARE(snapshot(folder), before);
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "SEQ_VIGS" }));
}

void TestFileTransfer::heldDownloadKeepsItsStagingFolder()
{
    // The project opened again while downloads wait in the queue: their
    // staging folders are theirs; only what no download holds goes.
    const QString p = openProject("held");
    SdSequenceList::Replace(SdSequenceList::Parse(cardBytes(*link.card, SimUdpCard::TreeName)));
    SequenceRetrieval::RequestUnitSetup();
    holdWorker();
    g_Worker->QueueTask(p, QStringLiteral("SEQ_VIGS"), "retrievefromsensor");
    g_Worker->QueueTask(p, QStringLiteral("AUTOCHECK"), "retrievefromsensor");
    const QString staging = stagingFolder(p + "/raw/SEQ_VIGS", "SEQ_VIGS_data.txt");
    const QString heldCheck = stagingFolder(p + "/autocheck/20240101_1200", "autocheck_data.txt");
    stagingFolder(p + "/raw/OTHER", "OTHER_data.txt");
    g_Project->Load(p, true);
    const QStringList raw = entriesOf(p + "/raw");
    const QStringList autocheck = entriesOf(p + "/autocheck");
    releaseWorker();
    QVERIFY(WaitForWorkerIdle(60000));
    QCOMPARE(raw, QStringList({ QFileInfo(staging).fileName() }));
    QCOMPARE(autocheck, QStringList({ QFileInfo(heldCheck).fileName() }));
    // The downloads themselves then land whole.
    QCOMPARE(zipEntries(p + "/raw/SEQ_VIGS/images.zip").size(), 35);
}

void TestFileTransfer::copyMovedAsideComesBackAtOnceWhenTheNewOneFails()
{
    // The download's folder is gone when it should take the sequence's name,
    // so the rename fails: the earlier copy, moved aside for it, holds the
    // name again at once, not only from the next opening of the project.
    const QString p = openProject("refused");
    const QString folder = p + "/raw/SEQ_VIGS";
    const QMap<QString, QByteArray> before = earlierCopy(p);
    std::atomic<bool> removed { false };
    struct Unobserved {
        ~Unobserved() { FileSync::SetObserver(nullptr); }
    } unobserved;
    const QString target = QFileInfo(folder).absoluteFilePath();
    FileSync::SetObserver([&](FileSync::Step step, const QString& from, const QString& to) {
        if (step == FileSync::Step::Rename && QFileInfo(to).absoluteFilePath() == target)
            removed = QDir(from).removeRecursively();
    });
    download(p, "SEQ_VIGS");
    QVERIFY(removed);
    QCOMPARE(snapshot(folder), before);
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "SEQ_VIGS" }));
    const QString status = g_Worker->StatusText();
    QVERIFY2(status.startsWith("Error : retrievefromsensor SEQ_VIGS failed : unable to move the download into "),
             qPrintable(status));
}

void TestFileTransfer::downloadWhoseFolderIsEmptiedFails_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("why");
    const QString changed = "SEQ_VIGS_data.txt was removed or changed in the download's folder while it ran";
    QTest::newRow("the folder") << "SEQ_VIGS" << "folder removed" << "the download's folder was removed while it ran";
    QTest::newRow("its data file") << "SEQ_VIGS" << "data file removed" << changed;
    QTest::newRow("its data file cut short") << "SEQ_VIGS" << "data file cut short" << changed;
    QTest::newRow("a sequence without images, its data file cut short")
        << "SEQ_NOIMG" << "data file cut short"
        << "SEQ_NOIMG_data.txt was removed or changed in the download's folder while it ran";
    QTest::newRow("its image archive") << "SEQ_VIGS" << "image archive removed"
                                       << "images.zip was removed or changed in the download's folder while it ran";
}

void TestFileTransfer::downloadWhoseFolderIsEmptiedFails()
{
    // Another program takes the running download's folder for a leftover
    // (on a file system without locks, or from another computer) once its
    // data file has arrived, while the synthetic file is on its way; or
    // takes its image archive while the last image is on its way.
    QFETCH(QString, sequence);
    QFETCH(QString, change);
    QFETCH(QString, why);
    link.card->AddSequence(SimSequenceCard::Folder, "SEQ_NOIMG", 0, {});
    link.card->UpdateTree();
    const QString p = openProject("emptied");
    const QString folder = p + "/raw/" + sequence;
    const QMap<QString, QByteArray> before = earlierCopy(p, sequence);
    const bool archive = change.startsWith("image archive");
    const std::string name = sequence.toStdString();
    SimUdpFault late { SimUdpFault::Late };
    late.delayMs = 1500; // within a header wait
    late.path = SimSequenceCard::PathOf(name, archive ? "images/20240101-120034_034.vig" : name + "_synthetic.txt");
    link.udp->Script(late);
    SequenceRetrieval::RequestUnitSetup();
    g_Worker->QueueTask(p, sequence, "retrievefromsensor");

    const QString changed = archive ? QStringLiteral("images.zip") : sequence + "_data.txt";
    const auto stagedFile = [&] {
        for (const QString& entry : entriesOf(p + "/raw"))
            if (WriteAside::DownloadTarget(entry) == sequence && QFileInfo::exists(p + "/raw/" + entry + "/" + changed))
                return p + "/raw/" + entry + "/" + changed;
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!stagedFile().isEmpty(), 10000);
    const QString staged = stagedFile();
    // Written first: the change comes after the download wrote it (the
    // archive, its first images).
    if (archive)
        QTRY_VERIFY(QFileInfo(staged).size() > 0);
    else
        QTRY_COMPARE(QFileInfo(staged).size(), qint64(link.card->Size(SimSequenceCard::PathOf(name, name + "_data.txt"))));
    if (change == "folder removed")
        QVERIFY(QDir(QFileInfo(staged).absolutePath()).removeRecursively());
    else if (change.endsWith("removed"))
        QVERIFY(QFile::remove(staged));
    else
        QVERIFY(QFile::resize(staged, QFileInfo(staged).size() / 2));
    QVERIFY(WaitForWorkerIdle());

    QCOMPARE(g_Worker->StatusText(), "Error : retrievefromsensor " + sequence + " failed : " + why + "; the project's earlier copy is kept");
    QCOMPARE(snapshot(folder), before);
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ sequence }));
}

void TestFileTransfer::earlierCopyStandsAsideOnlyAcrossTheRenames()
{
    // The download reaches the disk once, while the earlier copy still holds
    // the sequence's name: a kill during that flush, the long step, leaves
    // the project as it was.
    const QString p = openProject("aside");
    const QString folder = QFileInfo(p + "/raw/SEQ_VIGS").absoluteFilePath();
    earlierCopy(p);
    struct Flush {
        QString path;
        bool named; // the sequence's name taken when it ended
    };
    std::mutex mutex;
    QList<Flush> flushes;
    QString staging;
    struct Unobserved {
        ~Unobserved() { FileSync::SetObserver(nullptr); }
    } unobserved;
    FileSync::SetObserver([&](FileSync::Step step, const QString& path, const QString& to) {
        std::lock_guard<std::mutex> lock(mutex);
        if (step != FileSync::Step::Rename)
            flushes.append({ QFileInfo(path).absoluteFilePath(), QFileInfo::exists(folder) });
        else if (QFileInfo(to).absoluteFilePath() == folder)
            staging = QFileInfo(path).absoluteFilePath();
    });
    download(p, "SEQ_VIGS");
    FileSync::SetObserver(nullptr);
    QVERIFY(!staging.isEmpty());
    int stagingFlushes = 0;
    for (const Flush& f : qAsConst(flushes)) {
        if (f.path != staging && !f.path.startsWith(staging + QLatin1Char('/')))
            continue;
        QVERIFY2(f.named, qPrintable(f.path));
        stagingFlushes += f.path == staging;
    }
    QCOMPARE(stagingFlushes, 1);
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "SEQ_VIGS" }));
    QCOMPARE(TestFiles::Read(folder + "/SEQ_VIGS_data.txt"), cardBytes(*link.card, SimSequenceCard::PathOf("SEQ_VIGS", "SEQ_VIGS_data.txt")));
}

void TestFileTransfer::linkedEarlierCopyKeepsItsFolder()
{
    // The project's copy is a link to a folder kept elsewhere: the download
    // takes the link's place and leaves that folder alone.
    const QString p = openProject("linked");
    const QString elsewhere = p + "_elsewhere/SEQ_VIGS";
    TestProject::Touch(elsewhere + "/SEQ_VIGS_data.txt", "kept elsewhere\n");
    QVERIFY(QDir().mkpath(p + "/raw"));
    QVERIFY(QFile::link(elsewhere, p + "/raw/SEQ_VIGS"));
    download(p, "SEQ_VIGS");
    QCOMPARE(TestFiles::Read(elsewhere + "/SEQ_VIGS_data.txt"), QByteArray("kept elsewhere\n"));
    QVERIFY(!QFileInfo(p + "/raw/SEQ_VIGS").isSymLink());
    QCOMPARE(TestFiles::Read(p + "/raw/SEQ_VIGS/SEQ_VIGS_data.txt"), cardBytes(*link.card, SimSequenceCard::PathOf("SEQ_VIGS", "SEQ_VIGS_data.txt")));
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "SEQ_VIGS" }));
    QTRY_COMPARE(traced("Sequence SEQ_VIGS transfert done"), 1);
}

void TestFileTransfer::linkAtTheMovedAsideNameStays()
{
    // A link to a drive that is not mounted stands at the first name the
    // earlier copy would be moved aside to: the copy goes aside under the
    // next name, the download ends well, and the link stays as it was,
    // neither replaced nor written through.
    const QString p = openProject("asidelink");
    const QString folder = p + "/raw/SEQ_VIGS";
    earlierCopy(p);
    const QString unmounted = p + "_unmounted"; // the mount point, empty
    QVERIFY(QDir().mkpath(unmounted));
    const QString aside = WriteAside::MovedAside(QFileInfo(folder).absoluteFilePath(), 0);
    QVERIFY(QFile::link(unmounted + "/SEQ_VIGS", aside));
    download(p, "SEQ_VIGS");
    const QString status = g_Worker->StatusText();
    QVERIFY2(!status.startsWith("Error") && status.endsWith(" done!!"), qPrintable(status));
    QCOMPARE(QFileInfo(aside).symLinkTarget(), unmounted + "/SEQ_VIGS");
    QCOMPARE(entriesOf(unmounted), QStringList());
    QCOMPARE(TestFiles::Read(folder + "/SEQ_VIGS_data.txt"), cardBytes(*link.card, SimSequenceCard::PathOf("SEQ_VIGS", "SEQ_VIGS_data.txt")));
    QCOMPARE(zipEntries(folder + "/images.zip").size(), 35);
    QCOMPARE(SdSequenceList::ProjectStatus(p, "SEQ_VIGS", g_SdSequences.value("SEQ_VIGS")), QByteArray("OK"));
    QTRY_COMPARE(traced("Sequence SEQ_VIGS transfert done"), 2);
}

void TestFileTransfer::fullDiskAtTheArchiveDirectoryKeepsTheEarlierCopy()
{
    const QString p = openProject("full");
    const QString folder = p + "/raw/SEQ_VIGS";
    download(p, "SEQ_VIGS");
    const QMap<QString, QByteArray> before = snapshot(folder);
    // The earlier copy's end record (22 bytes, no comment) tells where its
    // directory starts; the same download writes the same bytes up to there.
    const QByteArray end = before.value("images.zip").right(22);
    QVERIFY(end.startsWith("PK\x05\x06"));
    const quint32 directory = qFromLittleEndian<quint32>(end.constData() + 16);
    {
        // The disk fills while the new archive's directory is written.
        FileSizeLimit limit(directory + 10);
        QVERIFY(limit.active);
        download(p, "SEQ_VIGS");
    }
    QCOMPARE(snapshot(folder), before);
    QCOMPARE(entriesOf(p + "/raw"), QStringList({ "SEQ_VIGS" }));
    // The row fails with the archive's reason and says the copy is kept.
    const QString status = g_Worker->StatusText();
    QVERIFY2(status.startsWith("Error : retrievefromsensor SEQ_VIGS failed : ")
                 && status.contains(FileSizeLimit::Reason()) && status.endsWith("; the project's earlier copy is kept"),
             qPrintable(status));
    QCOMPARE(traced("Sequence SEQ_VIGS transfert done"), 1);
}

void TestFileTransfer::gridFollowsADownloadOfTheButton()
{
    // The first download of a click powers the unit first: the grid shows
    // it in progress all the same, from the task's start to its end.
    const QString p = openProject("followed");
    listFromTheCard();
    QStringList seen; // the row's statuses, one per change
    QObject guard;
    connect(g_Worker, &CThWorker::UpdatedCounter, &guard, [&] {
        const QString status = gridStatuses().value("SEQ_VIGS");
        if (seen.isEmpty() || seen.last() != status)
            seen << status;
    });
    selectRow("SEQ_VIGS");
    click("btTrsf1Seq");
    QVERIFY(WaitForWorkerIdle(60000));
    QTRY_COMPARE(seen, QStringList({ "transfer scheduled", "transfer in progress", "OK" }));
    QCOMPARE(zipEntries(p + "/raw/SEQ_VIGS/images.zip").size(), 35);
}

void TestFileTransfer::sequenceInTheProjectIsNotDownloadedAgain_data()
{
    QTest::addColumn<bool>("merged");
    QTest::newRow("a merge renamed it") << true;
    QTest::newRow("its data file's last line has no line feed") << false;
}

void TestFileTransfer::sequenceInTheProjectIsNotDownloadedAgain()
{
    QFETCH(bool, merged);
    const QString p = openProject("inproject");
    if (merged) {
        // A merge renamed SEQ_VIGS: its images are in the project already.
        TestProject::Touch(p + "/raw/SEQ_VIGS_UsedForMerge/SEQ_VIGS_UsedForMerge_data.txt", "merged\n");
    } else {
        // The data file does not promise a final line feed: downloaded whole
        // without one, SEQ_VIGS is in the project.
        const std::string data = SimSequenceCard::PathOf("SEQ_VIGS", "SEQ_VIGS_data.txt");
        std::string bytes = link.card->Contents(data);
        QVERIFY(!bytes.empty() && bytes.back() == '\n');
        bytes.pop_back();
        link.card->AddFile(data, bytes);
        download(p, "SEQ_VIGS");
        QCOMPARE(TestFiles::Read(p + "/raw/SEQ_VIGS/SEQ_VIGS_data.txt"), QByteArray::fromStdString(bytes));
    }
    listFromTheCard();
    QCOMPARE(gridStatuses().value("SEQ_VIGS"), QStringLiteral("OK"));

    holdWorker();
    click("btTransfertMissing");
    const bool missingQueued = g_Worker->IsTaskQueued("retrievefromsensor", "SEQ_VIGS");
    const bool othersQueued = g_Worker->IsTaskQueued("retrievefromsensor", "SEQ_FRAMES");
    // The operator may still ask for it.
    selectRow("SEQ_VIGS");
    click("btTrsf1Seq");
    const bool selectedQueued = g_Worker->IsTaskQueued("retrievefromsensor", "SEQ_VIGS");
    g_Worker->cancelRequested = true; // the queued downloads are dropped
    releaseWorker();
    QVERIFY(WaitForWorkerIdle());
    QVERIFY(!missingQueued);
    QVERIFY(othersQueued);
    QVERIFY(selectedQueued);
    QCOMPARE(entriesOf(p + "/raw"), QStringList { merged ? "SEQ_VIGS_UsedForMerge" : "SEQ_VIGS" });
}

void TestFileTransfer::lateAnswerNeverPassesForAnother_data()
{
    QTest::addColumn<QVector<SimUdpFault>>("faults");
    QTest::addColumn<int>("packet");
    QTest::addColumn<bool>("listFirst");
    QTest::addColumn<QStringList>("sequences");
    // A serial request the instrument never hears, once ("" none).
    QTest::addColumn<QString>("lostRequest");
    // A listed file that is not on the card ("" none).
    QTest::addColumn<QString>("notOnCard");
    // The rows that fail, and what their reason says.
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("reason");
    // Whether the job line said it waited for the instrument.
    QTest::addColumn<bool>("waits");
    // With a receive time-out of 1 s: a header is waited for 2 s, a drain
    // lasts 1 s of quiet, so three attempts are over in about 9.5 s.
    const auto late = [](const char* file, int ms, int transfers = 1) {
        SimUdpFault f { SimUdpFault::Late, 0, transfers };
        f.delayMs = ms;
        if (file)
            f.path = SimSequenceCard::PathOf("SEQ_FRAMES", file);
        return f;
    };
    // A slow unit: each answer starts a while after its request.
    const SimUdpFault slow = late(nullptr, 300, 1000000);
    const char* frame = "images/20240101-120003_003.raw";
    const std::string wide = SimSequenceCard::PathOf("SEQ_FRAMES", "images/20240101-120004_004.raw");
    const QStringList both { "SEQ_FRAMES", "SEQ_SMALL" };
    const int packet = SimUdpServer::DefaultPacketSize;
    QTest::newRow("a data file's answer later than one header wait, within the attempts")
        << QVector<SimUdpFault> { slow, late("SEQ_FRAMES_data.txt", 3500) } << packet << false << both << QString()
        << QString() << QStringList() << QString() << true;
    QTest::newRow("every answer half a second late, the list too")
        << QVector<SimUdpFault> { late(nullptr, 500, 1000000) } << packet << true << QStringList { "SEQ_FRAMES" }
        << QString() << QString() << QStringList() << QString() << false;
    // 5126160 bytes in packets of 2048: 2503 whole ones and 16 bytes, as long as a header.
    SimUdpFault lastDatagram { SimUdpFault::RestLate, 2503, 1 };
    lastDatagram.delayMs = 2500;
    lastDatagram.path = wide;
    QTest::newRow("a frame's last datagram after its attempt gave up")
        << QVector<SimUdpFault> { lastDatagram } << 2048 << false << both << QString() << QString() << QStringList()
        << QString() << true;
    SimUdpFault lostDatagram { SimUdpFault::Lose, 2503, 1 };
    lostDatagram.path = wide;
    QTest::newRow("a frame's last datagram lost on the link")
        << QVector<SimUdpFault> { lostDatagram } << 2048 << false << both << QString() << QString() << QStringList()
        << QString() << true;
    QTest::newRow("a frame late past every attempt, a second sequence queued")
        << QVector<SimUdpFault> { slow, late(frame, 10500) } << packet << false << both << QString() << QString()
        << QStringList() << QString() << true;
    QTest::newRow("a frame later still, long after the last attempt")
        << QVector<SimUdpFault> { slow, late(frame, 60000) } << packet << false << both << QString() << QString()
        << QStringList() << QString() << true;
    QTest::newRow("a request the instrument never hears")
        << QVector<SimUdpFault> { slow } << packet << false << both
        << QString::fromStdString("$PU:filedump," + SimSequenceCard::PathOf("SEQ_FRAMES", "SEQ_FRAMES_data.txt"))
        << QString() << QStringList() << QString() << true;
    // The instrument says "no such file" in a header alone: lost, nothing comes.
    const std::string gone = SimSequenceCard::PathOf("SEQ_FRAMES", "images/20240101-120001_001.vig");
    SimUdpFault noSuchFileLost { SimUdpFault::Silent, 0, 1 };
    noSuchFileLost.path = gone;
    QTest::newRow("a listed file not on the card, its answer lost")
        << QVector<SimUdpFault> { noSuchFileLost } << packet << false << both << QString() << QString::fromStdString(gone)
        << QStringList { "SEQ_FRAMES" } << "the instrument has no such file: get the file list again" << true;
}

void TestFileTransfer::lateAnswerNeverPassesForAnother()
{
    QFETCH(QVector<SimUdpFault>, faults);
    QFETCH(int, packet);
    QFETCH(bool, listFirst);
    QFETCH(QStringList, sequences);
    QFETCH(QString, lostRequest);
    QFETCH(QString, notOnCard);
    QFETCH(QStringList, failing);
    QFETCH(QString, reason);
    QFETCH(bool, waits);
    const ReceiveTimeOut timeOut(1000);
    // At the instrument's pace, an answer owed is still arriving when the
    // next file is asked.
    link.udp->SetRate(SimUdpServer::LinkRate);
    link.udp->SetPacketSize(packet);
    link.card->AddSequence(SimSequenceCard::Folder, "SEQ_SMALL", 2, {});
    link.card->UpdateTree();
    if (!notOnCard.isEmpty())
        link.card->Remove(notOnCard.toStdString());
    // A camera's wide frame ends each row with 16 columns of zeros.
    const std::string wide = SimSequenceCard::PathOf("SEQ_FRAMES", "images/20240101-120004_004.raw");
    std::string frame = link.card->Contents(wide);
    for (size_t row = 0; row < 2067; ++row)
        std::fill_n(frame.begin() + std::ptrdiff_t(row * 2480 + 2464), 16, '\0');
    link.card->AddFile(wide, frame);
    const QString p = openProject("late");
    // Each text the tasks set, read on the worker as it is set.
    std::mutex statusMutex;
    QStringList statuses;
    QObject listening; // the connection ends with this test
    connect(g_Worker, &CThWorker::UpdatedCounter, &listening, [&] {
        if (QThread::currentThread() == qApp->thread())
            return; // a queuing, which shows the text of an earlier task
        std::lock_guard<std::mutex> lock(statusMutex);
        statuses << g_Worker->StatusText();
    }, Qt::DirectConnection);
    const auto statusesSoFar = [&] {
        std::lock_guard<std::mutex> lock(statusMutex);
        return statuses;
    };
    for (const SimUdpFault& fault : faults)
        link.udp->Script(fault);
    if (!lostRequest.isEmpty())
        link.sim->addRule(SimRule(lostRequest.toStdString()).silence().times(1));

    if (listFirst) {
        click("btGetFileList");
        QVERIFY(WaitForWorkerIdle());
        QVERIFY(statusesSoFar().contains("Retrieve file liste from sensor done!!"));
        QCOMPARE(g_SdSequences.keys(), SdSequenceList::Parse(cardBytes(*link.card, SimUdpCard::TreeName)).keys());
    } else {
        SdSequenceList::Replace(SdSequenceList::Parse(cardBytes(*link.card, SimUdpCard::TreeName)));
    }
    SequenceRetrieval::RequestUnitSetup();
    for (const QString& sequence : sequences)
        g_Worker->QueueTask(p, sequence, "retrievefromsensor");
    QVERIFY(WaitForWorkerIdle(120000));

    // Every file under its final name is the instrument's, or the row
    // failed, for the reason given, and nothing of it is in the project.
    const QStringList seen = statusesSoFar();
    QStringList problems;
    for (const QString& sequence : sequences) {
        const bool whole = !failing.contains(sequence);
        SdSequenceInfo e;
        QVERIFY(SdSequenceList::Find(sequence, e));
        const QString folder = p + "/raw/" + sequence;
        const bool ended = seen.contains("Retrieve sequence " + sequence + " from sensor done!!");
        if (QFileInfo::exists(folder)) {
            const QString differences = differencesFromTheCard(*link.card, folder, e);
            if (!differences.isEmpty())
                problems << sequence + " differs from the card: " + differences;
        }
        if (ended != whole || QFileInfo::exists(folder) != whole)
            problems << sequence + (ended ? " done" : " failed") + (QFileInfo::exists(folder) ? ", in the project" : ", not in the project");
        const QString failed = QStringLiteral("Error : retrievefromsensor %1 failed : ").arg(sequence);
        if (!whole && !std::any_of(seen.begin(), seen.end(), [&](const QString& t) { return t.startsWith(failed) && t.contains(reason); }))
            problems << sequence + " failed for another reason";
    }
    // While it settles with the instrument, the job line says so; the
    // task's own text comes back after.
    const int waited = int(seen.indexOf("Waiting for a late answer of the instrument"));
    if ((waited >= 0) != waits)
        problems << (waits ? "the job line never said it waited" : "the job line said it waited");
    if (waited >= 0 && QStringList(seen.mid(waited)).filter(QRegularExpression("^Retrieve sequence SEQ_\\w+ from sensor$")).isEmpty())
        problems << "the task's text did not come back after the wait";
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n') + "\n\n" + seen.join('\n')));
}

void TestFileTransfer::lostRequestsAreAskedAgain_data()
{
    QTest::addColumn<QStringList>("sequences"); // queued in this order
    QTest::addColumn<QStringList>("lost");      // files whose request is lost, once per mention
    QTest::addColumn<QString>("failing");       // the sequence that fails ("" none)
    QTest::addColumn<int>("switchOffs");
    using SimSequenceCard::PathOf;
    const QString framesData = QString::fromStdString(PathOf("SEQ_FRAMES", "SEQ_FRAMES_data.txt"));
    const QString framesImage = QString::fromStdString(PathOf("SEQ_FRAMES", "images/20240101-120001_001.vig"));
    const QString vigsImage = QString::fromStdString(PathOf("SEQ_VIGS", "images/20240101-120005_005.vig"));
    // Each answer lost is dropped by a restart of its own.
    QTest::newRow("the data file's request, then an image's")
        << QStringList { "SEQ_FRAMES" } << QStringList { framesData, framesImage } << QString() << 2;
    // A download that failed leaves its last answer owed: the restart that
    // drops it, as the next download begins, is made for no file of that
    // one, so a request of it lost then is asked again.
    QTest::newRow("an earlier download's answer owed, then the data file's request")
        << QStringList { "SEQ_VIGS", "SEQ_FRAMES" } << QStringList { vigsImage, vigsImage, framesData } << "SEQ_VIGS" << 3;
}

void TestFileTransfer::lostRequestsAreAskedAgain()
{
    QFETCH(QStringList, sequences);
    QFETCH(QStringList, lost);
    QFETCH(QString, failing);
    QFETCH(int, switchOffs);
    const ReceiveTimeOut timeOut(500);
    QMap<QString, int> losses;
    for (const QString& file : lost)
        ++losses[file];
    for (auto it = losses.cbegin(); it != losses.cend(); ++it)
        link.sim->addRule(SimRule("$PU:filedump," + it.key().toStdString() + ";").silence().times(it.value()));
    const QString p = openProject("lost");
    SdSequenceList::Replace(SdSequenceList::Parse(cardBytes(*link.card, SimUdpCard::TreeName)));
    SequenceRetrieval::RequestUnitSetup();
    for (const QString& sequence : sequences)
        g_Worker->QueueTask(p, sequence, "retrievefromsensor");
    QVERIFY(WaitForWorkerIdle(120000));

    QStringList landed = sequences;
    landed.removeAll(failing);
    QCOMPARE(entriesOf(p + "/raw"), landed);
    for (const QString& sequence : landed) {
        SdSequenceInfo e;
        QVERIFY(SdSequenceList::Find(sequence, e));
        QCOMPARE(differencesFromTheCard(*link.card, p + "/raw/" + sequence, e), QString());
    }
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), switchOffs);
}

ZEM_TEST_MAIN(TestFileTransfer)
#include "test_filetransfer.moc"

