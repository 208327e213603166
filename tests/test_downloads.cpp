// File and frame downloads from the simulated instrument: the serial
// requests over a real pseudo-terminal, the data over UDP on 127.0.0.1,
// through the operator's own "localip" and "udpport" settings.
// The simulator's state has a member named "slots": its headers come before Qt's.
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "instrument/EthFileReceiver.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/eth.h"
#include "instrument/modes.h"

#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrShutdown.h"

#include "QtTestStd.h"
#include "ReceiveTimeOut.h"
#include "TestSandbox.h"

#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using sim::Model;
using sim::SimRule;

Q_DECLARE_METATYPE(SimUdpFault)
Q_DECLARE_METATYPE(QVector<SimUdpFault>)

namespace {
const std::string kSequence = "ZEM6_SIM001/2024/SEQ_20240101_120000/";
constexpr int64_t kFrameBytes = int64_t(InterfaceCamera::FrameRows) * InterfaceCamera::FrameColumns;

std::mutex g_traceMutex;
std::vector<std::string> g_traces;

bool traced(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return std::find(g_traces.begin(), g_traces.end(), text) != g_traces.end();
}

// Whether a trace so far holds text; every trace posted before the call is counted.
bool tracedContaining(const std::string& text)
{
    PelTraceMgrShutdown::Flush();
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return std::any_of(g_traces.begin(), g_traces.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// A step of the unit's start failing `times` times: answered so, or not at all.
SimRule failingStep(const QString& command, const QString& answer, int times)
{
    SimRule rule(command.toStdString());
    if (answer.isEmpty())
        rule.silence();
    else
        rule.answer(answer.toStdString());
    return rule.times(times);
}

// Another thread holds the instrument until this ends.
class InstrumentHeldElsewhere {
public:
    InstrumentHeldElsewhere()
        : worker([this] {
            InstrumentLock lock(InstrumentLock::Mode::Wait);
            held = true;
            while (!release)
                std::this_thread::yield();
        })
    {
    }
    ~InstrumentHeldElsewhere()
    {
        release = true;
        worker.join();
    }
    bool Held() const { return held; }

private:
    std::atomic<bool> held { false }, release { false };
    std::thread worker;
};
}

class TestDownloads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void ethernetOpensOnce();
    void linkRequest_data();
    void linkRequest();

    void fileArrivesByteExact_data();
    void fileArrivesByteExact();
    void lostDatagramIsRetried();
    void threeFailedAttemptsFail_data();
    void threeFailedAttemptsFail();
    void missingFileFailsAtOnceAndClearsSuccess();
    void unsafePathIsRefused();

    void fileListArrives_data();
    void fileListArrives();
    void failedFileListClearsThePreviousSuccess_data();
    void failedFileListClearsThePreviousSuccess();

    void frameOfEachSizeArrivesWhole_data();
    void frameOfEachSizeArrivesWhole();
    void frameFailuresKeepTheImage_data();
    void frameFailuresKeepTheImage();
    void frameIsTakenBeforeALateSerialAnswer();
    void lateFrameNeverPassesForAFile_data();
    void lateFrameNeverPassesForAFile();
    void failedRestartIsTriedAgainByTheNextRequest();
    void unitSendingFromAnotherPortIsLearntAgain_data();
    void unitSendingFromAnotherPortIsLearntAgain();
    void busyInstrumentIsRefused();
    void failedTransferReasonIsNeverStale();
    void requestThatCouldNotBeSentOwesNothing();
    void unitStartFailingOnceCostsOneAttempt_data();
    void unitStartFailingOnceCostsOneAttempt();
    void unitLeftDownIsStartedByTheNextRequest_data();
    void unitLeftDownIsStartedByTheNextRequest();
    void unitSendingAfterItsSwitchOffPassesForNoAnswer();
    void slowControllerCostsNoRestart_data();
    void slowControllerCostsNoRestart();

private:
    int countFileDumps() const { return link.sim->countOf("$PU:filedump,"); }

    SimulatedLink link;
    // A test left the controller slow: the next one waits until it has answered all.
    bool controllerLeftSlow = false;
};

void TestDownloads::initTestCase()
{
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this, [](PelTraceMgrMsgPtr m) {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_traces.push_back(m->text.toStdString());
    }, Qt::DirectConnection);

    QVERIFY(link.Open());
    QCOMPARE(pu_power(true), 2); // supervisor mode, LP, unit powered
    QCOMPARE(InterfaceCamera::InitEthernet(), 0);
    QVERIFY(InterfaceCamera::OpenEthernetLink());
}

void TestDownloads::init()
{
    link.udp->ClearFaults();
    // Nothing an earlier test left unanswered is sent, or waited for.
    link.udp->Cancel();
    EthOwedAnswers::Forget();
    link.udp->SetRate(SimUdpServer::LinkRate);
    link.udp->SetPacketSize(SimUdpServer::DefaultPacketSize);
    link.udp->SetFrameSize(kFrameBytes);
    link.sim->clearRules();
    link.sim->clearLog();
    sensor_model = "LP";
    link.sim->setModel(Model::LP);
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_traces.clear();
}

void TestDownloads::cleanup()
{
    link.udp->SetSendsAfterOff(0);
    if (!controllerLeftSlow)
        return;
    controllerLeftSlow = false;
    link.sim->setPace(0);
    link.sim->clearRules();
    // Commands already queued are still carried out, 550 ms apart at most.
    InstrumentLock lock(InstrumentLock::Mode::Wait);
    QVERIFY(comm_wait_quiet(2000, 60000));
    // A row that failed may leave the unit off: the next one finds it set up.
    if (QTest::currentTestFailed()) {
        QVERIFY(InterfaceCamera::SetupPU());
        QVERIFY(InterfaceCamera::OpenEthernetLink());
    }
}

void TestDownloads::cleanupTestCase()
{
    link.Close();
}

void TestDownloads::ethernetOpensOnce()
{
    QVERIFY(InterfaceCamera::EthernetReady);
    QCOMPARE(InterfaceCamera::HostIP, std::string("127.0.0.1"));
    QCOMPARE(InterfaceCamera::UdpPort, link.port);
    QCOMPARE(eth_local_port(), link.port);
    // A changed setting applies at the next start only.
    QSettings().setValue("udpport", link.port + 1);
    QCOMPARE(InterfaceCamera::InitEthernet(), 0);
    QCOMPARE(eth_local_port(), link.port);
    QSettings().setValue("udpport", link.port);
}

void TestDownloads::linkRequest_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");
    QTest::newRow("LP carries the MAC address") << "LP" << true << QStringLiteral("$PU:ethlink,2,127.0.0.1,PORT,MAC;");
    QTest::newRow("HF does not") << "HF" << true << QStringLiteral("$PU:ethlink,2,127.0.0.1,PORT;");
    QTest::newRow("no model known: nothing sent") << "" << false << QString();
}

void TestDownloads::linkRequest()
{
    QFETCH(QString, model);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    sensor_model = model.toStdString();
    link.sim->setModel(model == "HF" ? Model::HF : Model::LP);
    QCOMPARE(InterfaceCamera::OpenEthernetLink(), ok);
    const auto sent = link.sim->commands();
    if (line.isEmpty()) {
        QVERIFY(sent.empty());
        QTRY_VERIFY(traced("Unable enable Ethernet Link, invalid device type   "));
    } else {
        QCOMPARE(sent.size(), size_t(1));
        line.replace("PORT", QString::number(link.port)).replace("MAC", QString::fromStdString(InterfaceCamera::HostMAC));
        QCOMPARE(QString::fromStdString(sent[0]), line);
    }
    link.sim->setModel(Model::LP);
    sensor_model = "LP";
    QVERIFY(InterfaceCamera::OpenEthernetLink());
}

void TestDownloads::fileArrivesByteExact_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("packet");
    QTest::newRow("data file") << QString::fromStdString(kSequence + "SEQ_20240101_120000_data.txt") << 100;
    QTest::newRow("vignette") << QString::fromStdString(kSequence + "images/20240101-120001_001.vig") << 500;
    QTest::newRow("frame of 5066000 bytes") << QString::fromStdString(kSequence + "images/20240101-120003_003.raw") << 1400;
    QTest::newRow("frame of 5126160 bytes") << QString::fromStdString(kSequence + "images/20240101-120004_004.raw") << SimUdpServer::DefaultPacketSize;
}

void TestDownloads::fileArrivesByteExact()
{
    QFETCH(QString, path);
    QFETCH(int, packet);
    const std::string p = path.toStdString();
    QVERIFY(link.card->Size(p) > 2 * packet);
    link.udp->SetPacketSize(packet);
    const std::string data = InterfaceCamera::GetFile(p);
    QVERIFY(InterfaceCamera::LastTransferOK);
    QCOMPARE(data.size(), size_t(link.card->Size(p)));
    QVERIFY(data == link.card->Contents(p));
    QCOMPARE(link.sim->commands(), std::vector<std::string> { "$PU:filedump," + p + ";" });
}

void TestDownloads::lostDatagramIsRetried()
{
    const std::string p = kSequence + "images/20240101-120002_002.vig";
    link.udp->SetPacketSize(1000);
    link.udp->Script({ SimUdpFault::Lose, 1, 1 });
    const std::string data = InterfaceCamera::GetFile(p);
    QVERIFY(InterfaceCamera::LastTransferOK);
    QVERIFY(data == link.card->Contents(p));
    QCOMPARE(countFileDumps(), 2);
    QTRY_VERIFY(traced(" -> file transmission was incomplete\n"));
}

void TestDownloads::threeFailedAttemptsFail_data()
{
    QTest::addColumn<SimUdpFault>("fault");
    QTest::addColumn<QString>("path");
    QTest::newRow("oversized datagram") << SimUdpFault { SimUdpFault::Oversize, 10, 3 } << QString::fromStdString(kSequence + "images/20240101-120003_003.raw");
    QTest::newRow("bad header") << SimUdpFault { SimUdpFault::BadHeader, 0, 3 } << QString::fromStdString(kSequence + "SEQ_20240101_120000_synthetic.txt");
}

void TestDownloads::threeFailedAttemptsFail()
{
    QFETCH(SimUdpFault, fault);
    QFETCH(QString, path);
    const std::string p = path.toStdString();
    link.udp->Script(fault);
    QVERIFY(InterfaceCamera::GetFile(p).empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    QCOMPARE(countFileDumps(), 3);
    QTRY_VERIFY(traced(p + " transfer failed"));
    // Nothing of the failed transfer spoils the next one.
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
}

void TestDownloads::missingFileFailsAtOnceAndClearsSuccess()
{
    QVERIFY(!InterfaceCamera::GetFile("tree.txt").empty());
    QVERIFY(InterfaceCamera::LastTransferOK);
    QVERIFY(InterfaceCamera::GetFile(kSequence + "gone_data.txt").empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    QCOMPARE(countFileDumps(), 2); // no retry for a file that is not there
    QTRY_VERIFY(traced(kSequence + "gone_data.txt transfer failed"));
}

void TestDownloads::unsafePathIsRefused()
{
    QVERIFY(InterfaceCamera::GetFile("tree.txt;$PU:makefs").empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    QVERIFY(InterfaceCamera::GetFile("a,b").empty());
    QVERIFY(InterfaceCamera::GetFile("tree.txt\n$PU:makefs;").empty());
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestDownloads::fileListArrives_data()
{
    QTest::addColumn<bool>("treeUpdate");
    QTest::newRow("listing as it stands") << false;
    QTest::newRow("listing rebuilt first") << true;
}

void TestDownloads::fileListArrives()
{
    QFETCH(bool, treeUpdate);
    const std::string added = "ZEM6_SIM001/2024/SEQ_20240103_090000/SEQ_20240103_090000_data.txt";
    link.card->AddFile(added, "HW_CONF\n");
    const std::string listing = InterfaceCamera::GetFileList(treeUpdate);
    QVERIFY(InterfaceCamera::LastTransferOK);
    QVERIFY(listing == link.card->Contents(SimUdpCard::TreeName));
    // Only a rebuilt listing names the file added since the last rebuild.
    QCOMPARE(listing.find(added + "\n") != std::string::npos, treeUpdate);
    QCOMPARE(link.sim->countOf("$PU:treeupdate;"), treeUpdate ? 1 : 0);
    QCOMPARE(link.sim->countOf("$PU:filedump,tree.txt;"), 1);
    link.card->Remove(added);
    link.card->UpdateTree();
}

void TestDownloads::failedFileListClearsThePreviousSuccess_data()
{
    QTest::addColumn<bool>("treeUpdate");
    QTest::addColumn<QString>("treeUpdateAnswer");
    QTest::addColumn<bool>("listingOnCard");
    QTest::newRow("rebuild answered without its line end") << true << "[PU]:$treeupdate:OK;" << true;
    QTest::newRow("rebuild refused") << true << "[PU]:$err;\n" << true;
    QTest::newRow("no listing on the card") << false << "" << false;
}

void TestDownloads::failedFileListClearsThePreviousSuccess()
{
    QFETCH(bool, treeUpdate);
    QFETCH(QString, treeUpdateAnswer);
    QFETCH(bool, listingOnCard);
    QVERIFY(!InterfaceCamera::GetFileList(false).empty());
    QVERIFY(InterfaceCamera::LastTransferOK);

    if (!treeUpdateAnswer.isEmpty())
        link.sim->addRule(SimRule("$PU:treeupdate;").answer(treeUpdateAnswer.toStdString()).times(1));
    if (!listingOnCard)
        link.card->Remove(SimUdpCard::TreeName);
    QVERIFY(InterfaceCamera::GetFileList(treeUpdate).empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    link.card->UpdateTree();
}

void TestDownloads::frameOfEachSizeArrivesWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sizeLeftEmpty");
    QTest::newRow("the frame") << qint64(kFrameBytes) << false;
    QTest::newRow("with the 16 bytes of a raw file") << qint64(SimUdpCard::RawFrameSize) << false;
    // Judged by its count and packet size: a unit that leaves the size 0 still shows frames.
    QTest::newRow("header without its total size") << qint64(kFrameBytes) << true;
}

void TestDownloads::frameOfEachSizeArrivesWhole()
{
    QFETCH(qint64, size);
    QFETCH(bool, sizeLeftEmpty);
    link.udp->SetFrameSize(size);
    if (sizeLeftEmpty)
        link.udp->Script({ SimUdpFault::NoSize, 0, 1 });
    cv::Mat image;
    QCOMPARE(InterfaceCamera::GetLiveImage(image, 1, 0, 20000, false), std::string("OK"));
    QCOMPARE(image.rows, InterfaceCamera::FrameRows);
    QCOMPARE(image.cols, InterfaceCamera::FrameColumns);
    QCOMPARE(image.type(), CV_8UC1);
    QVERIFY(image.isContinuous());
    const std::string expected = SimUdpCard::Generate(SimUdpServer::FrameName(link.udp->FramesSent()), kFrameBytes);
    QVERIFY(std::string(reinterpret_cast<const char*>(image.data), size_t(kFrameBytes)) == expected);
    QCOMPARE(link.sim->commands(), std::vector<std::string> { "$PU:framedump,1,0;" });
}

void TestDownloads::frameFailuresKeepTheImage_data()
{
    QTest::addColumn<SimUdpFault>("fault");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("trace");
    QTest::newRow("lost datagram") << SimUdpFault { SimUdpFault::Lose, 300, 1 } << "KO2" << "Bad Image 3328 617/619";
    QTest::newRow("oversized datagram") << SimUdpFault { SimUdpFault::Oversize, 2, 1 } << "KO2" << "Bad Image -1 2/619";
    QTest::newRow("short header") << SimUdpFault { SimUdpFault::ShortHeader, 0, 1 } << "KO1" << "InterfaceCamera::GetLiveImage Invalid header packet length 12 instead 16";
    QTest::newRow("no frame") << SimUdpFault { SimUdpFault::MissingFile, 0, 1 } << "KO1" << "InterfaceCamera::GetLiveImage Invalid header (count 0, size -1, packet size 8192)";
}

void TestDownloads::frameFailuresKeepTheImage()
{
    QFETCH(SimUdpFault, fault);
    QFETCH(QString, result);
    QFETCH(QString, trace);
    cv::Mat image(2, 2, CV_8UC1, cv::Scalar(7));
    link.udp->Script(fault);
    QCOMPARE(QString::fromStdString(InterfaceCamera::GetLiveImage(image, 0, 0, 20000, false)), result);
    QCOMPARE(image.rows, 2);
    QCOMPARE(int(image.at<uchar>(1, 1)), 7);
    QTRY_VERIFY2(traced(trace.toStdString()), [] { std::lock_guard<std::mutex> l(g_traceMutex); std::string all; for (auto& t : g_traces) all += t + "|"; return all; }().c_str());
    QVERIFY(link.udp->WaitIdle(10000));
}

void TestDownloads::frameIsTakenBeforeALateSerialAnswer()
{
    // The unit answers the request long after the frame: the frame is read as
    // it comes, then the answer, which leaves nothing behind on the line.
    link.sim->addRule(SimRule("$PU:framedump").delay(1500).times(1));
    cv::Mat image;
    QCOMPARE(InterfaceCamera::GetLiveImage(image, 0, 1, 20000, false), std::string("OK"));
    QCOMPARE(image.rows, InterfaceCamera::FrameRows);
    std::string rest;
    bool got = false;
    get_message(rest, &got, 1);
    QVERIFY(!got);
}

void TestDownloads::lateFrameNeverPassesForAFile_data()
{
    QTest::addColumn<QVector<SimUdpFault>>("faults");
    QTest::addColumn<int>("serialDelayMs");
    QTest::addColumn<qint64>("frameBytes");
    QTest::addColumn<int>("packet");
    QTest::addColumn<bool>("stillComing");
    QTest::addColumn<QString>("result");
    SimUdpFault late { SimUdpFault::Late };
    late.delayMs = 5000;
    // Two receives of 2 s wait for the frame's header.
    QTest::newRow("after its header wait") << QVector<SimUdpFault> { late } << 0 << qint64(kFrameBytes)
                                           << SimUdpServer::DefaultPacketSize << true << "KO1";
    QTest::newRow("after its header wait, its header without a size")
        << QVector<SimUdpFault> { late, SimUdpFault { SimUdpFault::NoSize, 0, 1 } } << 0 << qint64(kFrameBytes)
        << SimUdpServer::DefaultPacketSize << true << "KO1";
    late.delayMs = 4600;
    QTest::newRow("while its serial answer is read") << QVector<SimUdpFault> { late } << 5000 << qint64(kFrameBytes)
                                                     << SimUdpServer::DefaultPacketSize << false << "KO1";
    // 4 datagrams of 16 bytes, each as long as a header: the last 3 come
    // after the frame's receive gave up.
    SimUdpFault rest { SimUdpFault::RestLate, 1, 1 };
    rest.delayMs = 3000;
    QTest::newRow("the rest of it, after its receive gave up")
        << QVector<SimUdpFault> { rest } << 0 << qint64(64) << 16 << true << "KO2";
}

void TestDownloads::lateFrameNeverPassesForAFile()
{
    // What of a frame came after its receive gave up is still owed. The next
    // frame or file waits for it, throws it away and takes its own answer:
    // no restart of the unit is needed for what comes in time.
    QFETCH(QVector<SimUdpFault>, faults);
    QFETCH(int, serialDelayMs);
    QFETCH(qint64, frameBytes);
    QFETCH(int, packet);
    QFETCH(bool, stillComing);
    QFETCH(QString, result);
    link.udp->SetFrameSize(frameBytes);
    link.udp->SetPacketSize(packet);
    for (const SimUdpFault& fault : faults)
        link.udp->Script(fault);
    if (serialDelayMs > 0)
        link.sim->addRule(SimRule("$PU:framedump").delay(serialDelayMs).times(1));
    cv::Mat image;
    QCOMPARE(QString::fromStdString(InterfaceCamera::GetLiveImage(image, 0, 0, 1000, false)), result);
    QVERIFY(image.empty());
    if (stillComing) {
        // The next call waits for it and asks nothing: a call waits, or asks a frame, never both.
        QCOMPARE(InterfaceCamera::GetLiveImage(image, 0, 0, 1000, false), std::string(InterfaceCamera::LiveWaitedForLateAnswers));
        QCOMPARE(link.sim->countOf("$PU:framedump,"), 1);
        QCOMPARE(InterfaceCamera::GetLiveImage(image, 0, 0, 1000, false), std::string("OK"));
        QCOMPARE(link.sim->countOf("$PU:framedump,"), 2);
        const std::string second = SimUdpCard::Generate(SimUdpServer::FrameName(link.udp->FramesSent()), frameBytes);
        QVERIFY(std::equal(second.begin(), second.end(), reinterpret_cast<const char*>(image.data)));
    }

    const std::string p = kSequence + "images/20240101-120002_002.vig";
    const std::string data = InterfaceCamera::GetFile(p);
    QVERIFY(InterfaceCamera::LastTransferOK);
    QVERIFY(data == link.card->Contents(p));
    QCOMPARE(countFileDumps(), 1);
    QCOMPARE(InterfaceCamera::GetLiveImage(image, 0, 0, 1000, false), std::string("OK"));
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 0);
}

void TestDownloads::failedRestartIsTriedAgainByTheNextRequest()
{
    // A file's answer is lost, and the unit, switched off to drop it, never
    // says the switch is done: nothing it owed may be taken as dropped, and
    // the next request restarts it again, then downloads.
    const ReceiveTimeOut timeOut(500);
    const std::string p = kSequence + "images/20240101-120002_002.vig";
    link.udp->Script({ SimUdpFault::Silent, 0, 1 });
    link.sim->addRule(SimRule("$PUready;").answer("$PUready:KO;\n").times(1));
    QVERIFY(InterfaceCamera::GetFile(p).empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    QCOMPARE(InterfaceCamera::LastTransferError, EthOwedAnswers::UnsettledText());
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 1);
    QCOMPARE(countFileDumps(), 1);

    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
    QVERIFY(InterfaceCamera::LastTransferOK);
    QVERIFY(InterfaceCamera::LastTransferError.empty());
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 2);
    QCOMPARE(countFileDumps(), 2);
}

void TestDownloads::unitSendingFromAnotherPortIsLearntAgain_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::newRow("Connect to sensor") << "connect";
    QTest::newRow("the file list's link set-up") << "list";
    QTest::newRow("the live view's link set-up") << "live";
}

void TestDownloads::unitSendingFromAnotherPortIsLearntAgain()
{
    // The unit restarted by hand sends from another port, as another
    // instrument would: a new set-up of the link takes it for the unit at
    // once, with no restart to drop answers it does not owe.
    QFETCH(QString, setUp);
    const std::string p = kSequence + "images/20240101-120002_002.vig";
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p)); // the unit's sender, learnt
    link.udp->Cancel();
    link.udp->Stop();
    QVERIFY(link.udp->Start());
    // Restarted by hand; the live view's own set-up is its link request alone.
    if (setUp != "live")
        link.sim->withState([](sim::SimState& s) {
            s.supervisor = false;
            s.puPowered = false;
            s.ethLinkUp = false;
        });
    link.sim->clearLog();
    if (setUp == "connect") {
        QVERIFY(InterfaceCamera::ConnectSensor());
        QVERIFY(!InterfaceCamera::SensorSN.empty());
    } else if (setUp == "list") {
        QVERIFY(InterfaceCamera::GetFileList(false) == link.card->Contents(SimUdpCard::TreeName));
    } else {
        cv::Mat image;
        QCOMPARE(InterfaceCamera::GetLiveImage(image, 0, 0, 1000, true), std::string("OK"));
    }
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
    QVERIFY(InterfaceCamera::LastTransferOK);
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 0);
}

void TestDownloads::busyInstrumentIsRefused()
{
    std::atomic<bool> held { false }, release { false };
    std::thread worker([&] {
        InstrumentLock lock(InstrumentLock::Mode::Wait);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    QTRY_VERIFY(held.load());
    cv::Mat image;
    QCOMPARE(InterfaceCamera::GetLiveImage(image, 0, 0, 20000, false), InstrumentLock::BusyTextStd());
    QVERIFY(InterfaceCamera::GetFile("tree.txt").empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    release = true;
    worker.join();
    QCOMPARE(link.sim->commandCount(), 0);
}

void TestDownloads::failedTransferReasonIsNeverStale()
{
    // Each transfer refused before its request says why itself: the reason
    // of the transfer before it would send the operator the wrong way.
    const std::string p = kSequence + "images/20240101-120002_002.vig";
    QVERIFY(InterfaceCamera::GetFile(kSequence + "gone_data.txt").empty());
    QCOMPARE(InterfaceCamera::LastTransferError, std::string(EthFileReceiver::NoSuchFile));
    {
        const InstrumentHeldElsewhere other;
        QTRY_VERIFY(other.Held());
        QVERIFY(InterfaceCamera::GetFile(p).empty());
        QCOMPARE(InterfaceCamera::LastTransferError, InstrumentLock::BusyTextStd());
    }
    {
        const ReceiveTimeOut reopened(2000); // the socket opens again as this block ends
        QCOMPARE(close_eth_socket(), 0);
        QVERIFY(InterfaceCamera::GetFile(p).empty());
        QVERIFY2(InterfaceCamera::LastTransferError.rfind("the Ethernet link is not open", 0) == 0,
                 InterfaceCamera::LastTransferError.c_str());
    }
    {
        struct LineFault {
            sim::SimInstrument& sim;
            int cutMs = comm_answer_cut_ms;
            ~LineFault()
            {
                sim.stopLineFault();
                comm_answer_cut_ms = cutMs;
            }
        } fault { *link.sim };
        // One operation: an answer cut on a line that never goes quiet ends it.
        InstrumentLock lock(InstrumentLock::Mode::Wait);
        link.sim->startBabbling();
        comm_answer_cut_ms = 300;
        std::string answer;
        bool got = false;
        QVERIFY(!get_message(answer, &got, 1));
        QVERIFY(comm_line_cut());
        QVERIFY(InterfaceCamera::GetFile(p).empty());
        QCOMPARE(InterfaceCamera::LastTransferError, std::string("the serial line to the instrument never goes quiet: check it"));
    }
    {
        InstrumentLock lock(InstrumentLock::Mode::Wait);
        QVERIFY(comm_wait_quiet(300, 10000));
    }
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
    QVERIFY(InterfaceCamera::LastTransferError.empty());
}

void TestDownloads::requestThatCouldNotBeSentOwesNothing()
{
    // A command longer than the serial line takes never leaves: no answer to
    // it can come, so none is waited for and no restart drops one.
    const ReceiveTimeOut timeOut(500);
    const std::string tooLong = kSequence + "images/" + std::string(comm_max_line, 'x') + ".vig";
    QVERIFY(InterfaceCamera::GetFile(tooLong).empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    QCOMPARE(InterfaceCamera::LastTransferError,
             std::string("the request could not be sent over the serial line: check the serial line to the instrument"));
    QCOMPARE(link.sim->commandCount(), 0);

    const std::string p = kSequence + "images/20240101-120002_002.vig";
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
    QVERIFY(InterfaceCamera::LastTransferOK);
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 0);
    QCOMPARE(countFileDumps(), 1);
}

void TestDownloads::unitStartFailingOnceCostsOneAttempt_data()
{
    // The step of the restart that fails, and the reason it gives.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer"); // "" none
    QTest::addColumn<QString>("reason");
    QTest::newRow("its link refused") << "$PU:ethlink,2," << "[PU]:$err;\n"
                                      << "the instrument's processing unit started again after it was switched off to "
                                         "drop an answer it owed, but refused its Ethernet link";
    QTest::newRow("the unit not started") << "$PU:alive;" << ""
                                          << "the instrument's processing unit did not start again after it was "
                                             "switched off to drop an answer it owed";
}

void TestDownloads::unitStartFailingOnceCostsOneAttempt()
{
    // A lost request's answer is dropped by a restart that switches the unit
    // off, then fails to bring it back: what it owed is gone all the same,
    // so the next attempt starts it and asks again, with no second switch-off.
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(QString, reason);
    const ReceiveTimeOut timeOut(500);
    const std::string p = kSequence + "images/20240101-120002_002.vig";
    link.sim->addRule(SimRule("$PU:filedump").silence().times(1));
    link.sim->addRule(failingStep(command, answer, 1));
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
    QVERIFY(InterfaceCamera::LastTransferOK);
    QVERIFY(InterfaceCamera::LastTransferError.empty());
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 1);
    QCOMPARE(countFileDumps(), 2); // the attempt of the failed start asked nothing
    QVERIFY(tracedContaining(reason.toStdString()));
    QVERIFY(!tracedContaining(EthOwedAnswers::UnsettledText()));
}

void TestDownloads::unitLeftDownIsStartedByTheNextRequest_data()
{
    unitStartFailingOnceCostsOneAttempt_data();
}

void TestDownloads::unitLeftDownIsStartedByTheNextRequest()
{
    // The unit, switched off to drop a lost request's answer, does not come
    // back on any attempt left: the transfer fails for that reason, and the
    // next one starts the unit before its request, without switching it off.
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(QString, reason);
    const ReceiveTimeOut timeOut(500);
    const std::string p = kSequence + "images/20240101-120002_002.vig";
    link.sim->addRule(SimRule("$PU:filedump").silence().times(1));
    link.sim->addRule(failingStep(command, answer, 2)); // the restart's, then the last attempt's
    QVERIFY(InterfaceCamera::GetFile(p).empty());
    QVERIFY(!InterfaceCamera::LastTransferOK);
    QVERIFY2(InterfaceCamera::LastTransferError.rfind(reason.toStdString(), 0) == 0, InterfaceCamera::LastTransferError.c_str());
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 1);
    QCOMPARE(countFileDumps(), 1);

    link.sim->clearLog();
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
    QVERIFY(InterfaceCamera::LastTransferOK);
    const std::vector<std::string> sent = link.sim->commands();
    QCOMPARE(std::count(sent.begin(), sent.end(), std::string("$POWERPUset:0;")), std::ptrdiff_t(0));
    const auto on = std::find(sent.begin(), sent.end(), std::string("$POWERPUset:1;"));
    const auto request = std::find(sent.begin(), sent.end(), "$PU:filedump," + p + ";");
    QVERIFY(on < request);
    QCOMPARE(countFileDumps(), 1);
    QVERIFY(!tracedContaining(EthOwedAnswers::UnsettledText()));
}

void TestDownloads::unitSendingAfterItsSwitchOffPassesForNoAnswer()
{
    // A frame file's answer is held past its attempts, and the unit, switched
    // off to drop it, sends it all the same in the 3 s it goes on sending
    // after the switch-off: nothing it sends then passes for the answer to a
    // later request, of that file or of the next one of the same size.
    // The instrument's own receive time-out: header waits of 4 s and a
    // drain of 2 s, then the restart at about 6 s; the unit sends until
    // about 9 s, the held answer from 7.5 s on, once what it owed was
    // dropped from the socket and before the next request may go.
    const std::string held = kSequence + "images/20240101-120003_003.raw";
    const std::string next = kSequence + "images/20240101-120005_005.raw";
    link.card->AddGeneratedFile(next, SimUdpCard::RawFrameSize);
    struct Remove {
        SimUdpCard& card;
        std::string path;
        ~Remove() { card.Remove(path); }
    } removeAfter { *link.card, next };
    link.udp->SetSendsAfterOff(3000);
    SimUdpFault late { SimUdpFault::Late };
    late.delayMs = 7500;
    late.path = held;
    link.udp->Script(late);
    const std::string first = InterfaceCamera::GetFile(held);
    const std::string second = InterfaceCamera::GetFile(next);
    QVERIFY(first == link.card->Contents(held));
    QVERIFY(second == link.card->Contents(next));
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), 1);
    QCOMPARE(link.sim->countOf("$PU:filedump," + next + ";"), 1);
}

void TestDownloads::slowControllerCostsNoRestart_data()
{
    QTest::addColumn<int>("delayMs"); // every serial answer this late
    QTest::addColumn<int>("paceMs");  // each command taken this long after the one before
    QTest::addColumn<bool>("lostRequest");
    for (int delay : { 150, 550, 700 }) {
        QTest::addRow("answers %d ms late", delay) << delay << 0 << false;
        QTest::addRow("answers %d ms late, a request lost", delay) << delay << 0 << true;
    }
    QTest::newRow("commands taken 550 ms apart") << 0 << 550 << false;
    QTest::newRow("commands taken 550 ms apart, a request lost") << 0 << 550 << true;
}

void TestDownloads::slowControllerCostsNoRestart()
{
    // A slow controller, after an identification that left answers piled up
    // on the line: the file list and a file come whole, a request it never
    // heard costs one restart, and its slowness alone none.
    QFETCH(int, delayMs);
    QFETCH(int, paceMs);
    QFETCH(bool, lostRequest);
    controllerLeftSlow = true;
    if (lostRequest)
        link.sim->addRule(SimRule("$PU:filedump").silence().times(1));
    if (delayMs > 0)
        link.sim->addRule(SimRule("").delay(delayMs));
    link.sim->setPace(paceMs);
    InterfaceCamera::ConnectSensor();

    const std::string tree = link.card->Contents(SimUdpCard::TreeName);
    for (int list = 0; list < 2; ++list) {
        QVERIFY(InterfaceCamera::GetFileList(false) == tree);
        QVERIFY(InterfaceCamera::LastTransferOK);
    }
    const std::string p = kSequence + "images/20240101-120002_002.vig";
    QVERIFY(InterfaceCamera::GetFile(p) == link.card->Contents(p));
    QVERIFY(InterfaceCamera::LastTransferOK);
    QCOMPARE(link.sim->countOf("$POWERPUset:0;"), lostRequest ? 1 : 0);
    QVERIFY(!tracedContaining(EthOwedAnswers::UnsettledText()));
}

ZEM_TEST_MAIN(TestDownloads)
#include "test_downloads.moc"
