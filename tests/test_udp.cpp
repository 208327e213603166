#include "instrument/EthFileReceiver.h"
#include "instrument/EthFrameReceiver.h"
#include "instrument/EthHeader.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/EthInterfaces.h"
#include "instrument/eth.h"

#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "TestSandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>

Q_DECLARE_METATYPE(std::vector<EthInterface>)
Q_DECLARE_METATYPE(SimUdpFault)
Q_DECLARE_METATYPE(UnitRestart)

namespace {
// Short time-outs keep the failing paths quick; the instrument's own are 2000 ms.
constexpr int TimeoutMs = 300;

EthInterface iface(const char* name, const char* address, bool up = true, const std::string& mac = std::string("\x00\x1b\x21\x0a\x0b\x0c", 6))
{
    EthInterface i;
    i.name = name;
    i.address = address;
    i.up = up;
    i.mac = mac;
    return i;
}

// Where a datagram for the program's socket goes, from any other socket.
sockaddr_in loopback(int port)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    return to;
}

std::string header(int32_t count, int32_t size, int32_t packet)
{
    std::string h(16, '\0');
    const int32_t v[4] = { count, size, packet, 0 };
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 4; ++b)
            h[size_t(k * 4 + b)] = char(uint32_t(v[k]) >> (8 * b));
    return h;
}
}

class TestUdp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void autoAddressChoice_data();
    void autoAddressChoice();
    void autoWithOnlyLoopbackRefuses();
    void explicitAddressBindsAndKeepsMac();
    void headerChecks_data();
    void headerChecks();
    void frameHeaderChecks_data();
    void frameHeaderChecks();
    void oversizedDatagramIsAFailedReceive();

    void fileArrivesByteExact_data();
    void fileArrivesByteExact();
    void spoiledFirstAttemptIsRetried_data();
    void spoiledFirstAttemptIsRetried();
    void threeFailedAttemptsFail();
    void lateAnswerOfASilentAttemptNeverPassesForTheNext_data();
    void lateAnswerOfASilentAttemptNeverPassesForTheNext();
    void straysNeverPassForTheUnitsAnswer_data();
    void straysNeverPassForTheUnitsAnswer();
    void answerThatNeverComesIsDroppedByARestart();
    void failedRestartRefusesOnlyUntilTheNextOne();
    void unitSilentAfterARestartIsNotAskedAgain();
    void retryAfterARestartIsAskedAgainWhenSpoilt_data();
    void retryAfterARestartIsAskedAgainWhenSpoilt();
    void restartForAnEarlierFileCountsNotForTheNext();
    void unitLeftDownFailsOnlyItsAttempt_data();
    void unitLeftDownFailsOnlyItsAttempt();
    void unitSendingAfterItsSwitchOffNeverPassesForTheNext();
    void strangersLongDatagramLeavesTheAnswerOwed();
    void strangerNeverEndsAnOwedRest();
    void restResumedInTheNextHeaderWaitIsNoFailure();
    void reasonSaysWhatEveryAttemptSaw_data();
    void reasonSaysWhatEveryAttemptSaw();
    void requestNotSentOwesNothing();
    void answersOfAnotherSenderAreNamedInTheReason();
    void answersOwedOutliveTheirSocket();
    void missingFileFailsAtOnce();
    void staleDatagramIsNotTakenForHeader();
    void otherSendersAreIgnoredDuringATransfer();
    void strayHeaderCostsNoMemory();
    void switchedOffUnitSendsOnlyWhileItsLinkIsUp_data();
    void switchedOffUnitSendsOnlyWhileItsLinkIsUp();

    void frameArrivesWhole_data();
    void frameArrivesWhole();
    void frameFailures_data();
    void frameFailures();
    void frameHeaderOfAnotherSenderIsSkipped();
    void frameIsReadAsItComesThroughASmallBuffer();

private:
    EthFileReceiver::Outcome receive(const std::string& path, std::string& data);
    // A receiver's options that restart the simulated unit (counted, as
    // restartWorks, restartSendsFirst and restartResults say) and keep the
    // reason in why.
    EthFileReceiver::Options options();
    // Makes the unit's sender known: a whole file from it.
    void learnTheUnit();
    // Receives path with options(), while another sender's datagram comes
    // once, with the first request; the port it came from in strangerPort.
    EthFileReceiver::Outcome receiveWhileAStrangerSends(const std::string& path, const std::string& datagram,
                                                        std::string& data, int* strangerPort = nullptr);
    // 16 bytes from a sender that is not the unit: an empty file's header.
    void sendStrayEmptyHeader();

    // Restarts of the unit the receiver asked for, whether they work, and
    // whether the unit sends what it had yet to send before it is off.
    int restarts = 0;
    bool restartWorks = true;
    bool restartSendsFirst = false;
    // What the next restarts come to, in turn (then Done), and the switchOff
    // each restart was asked with.
    std::deque<UnitRestart> restartResults;
    std::vector<bool> switchOffs;
    std::string why;

    std::unique_ptr<SimUdpCard> card;
    std::unique_ptr<SimUdpServer> sim;
    std::vector<std::string> reports;
    int port = 0;
};

void TestUdp::init()
{
    EthInterfaces::SetLister({});
    reports.clear();
    restarts = 0;
    restartWorks = true;
    restartSendsFirst = false;
    restartResults.clear();
    switchOffs.clear();
    why.clear();
    // What an earlier test left owed on a port the kernel gives again, the
    // sender of its simulator, and a unit it left down.
    EthOwedAnswers::Forget();
    EthOwedAnswers::LearnSenderAfresh();
    EthOwedAnswers::LinkUp();
    card = std::make_unique<SimUdpCard>();
    sim = std::make_unique<SimUdpServer>(*card);
    QVERIFY(sim->Start());
    std::string ip = "127.0.0.1";
    std::string mac = "FF.FF.FF.FF.FF.FF";
    QCOMPARE(init_eth_socket(ip, 0, mac, 8 << 20, TimeoutMs), 0);
    port = eth_local_port(); // 0 asked the kernel for a free one
    QVERIFY(port > 0);
    sim->SetTarget("127.0.0.1", port);
    sim->SetRate(0);
}

void TestUdp::cleanup()
{
    sim.reset();
    close_eth_socket();
    EthInterfaces::SetLister({});
}

EthFileReceiver::Outcome TestUdp::receive(const std::string& path, std::string& data)
{
    return EthFileReceiver::Receive(
        path, [&] { sim->SendFile(path); return true; }, [&](const std::string& r) { reports.push_back(r); }, data,
        options());
}

EthFileReceiver::Options TestUdp::options()
{
    EthFileReceiver::Options options;
    // What a restart of the unit does: nothing it had yet to send goes out,
    // and its link, set up again, learns its sender afresh.
    options.restart = [this](bool switchOff) {
        ++restarts;
        switchOffs.push_back(switchOff);
        if (restartSendsFirst)
            sim->WaitIdle(5000);
        if (!restartWorks)
            return UnitRestart::NotSwitchedOff;
        UnitRestart result = UnitRestart::Done;
        if (!restartResults.empty()) {
            result = restartResults.front();
            restartResults.pop_front();
        }
        if (result == UnitRestart::NotSwitchedOff)
            return result;
        // The switch-off, once done, drops what the unit owed.
        if (switchOff) {
            sim->PowerOff();
            EthOwedAnswers::Forget();
        }
        if (result != UnitRestart::Done)
            return result; // left down: it sends nothing
        sim->SetLinkUp(true);
        sim->SetTarget("127.0.0.1", port);
        EthOwedAnswers::LearnSenderAfresh();
        return UnitRestart::Done;
    };
    options.why = &why;
    return options;
}

void TestUdp::learnTheUnit()
{
    card->AddGeneratedFile("first.bin", 2500);
    std::string data;
    QCOMPARE(receive("first.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(sim->WaitIdle(5000));
    sim->ClearFaults();
}

EthFileReceiver::Outcome TestUdp::receiveWhileAStrangerSends(const std::string& path, const std::string& datagram,
                                                             std::string& data, int* strangerPort)
{
    const int other = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self = loopback(0);
    socklen_t size = sizeof self;
    if (other < 0 || bind(other, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0
        || getsockname(other, reinterpret_cast<sockaddr*>(&self), &size) != 0)
        qFatal("no socket for another sender");
    if (strangerPort)
        *strangerPort = ntohs(self.sin_port);
    const sockaddr_in to = loopback(port);
    bool first = true;
    const auto outcome = EthFileReceiver::Receive(
        path,
        [&] {
            sim->SendFile(path);
            if (first)
                sendto(other, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            first = false;
            return true;
        },
        [&](const std::string& r) { reports.push_back(r); }, data, options());
    ::close(other);
    return outcome;
}

void TestUdp::sendStrayEmptyHeader()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopback(port);
    const std::string empty = header(0, 0, 0);
    sendto(fd, empty.data(), empty.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
}

void TestUdp::autoAddressChoice_data()
{
    QTest::addColumn<std::vector<EthInterface>>("list");
    QTest::addColumn<QString>("chosen");

    const auto lo = iface("lo", "127.0.0.1", true, std::string(6, '\0'));
    QTest::newRow("instrument subnet preferred") << std::vector<EthInterface> { lo, iface("wlan0", "10.1.2.3"), iface("eth0", "192.168.0.20") } << "192.168.0.20";
    QTest::newRow("first other address") << std::vector<EthInterface> { lo, iface("wlan0", "10.1.2.3") } << "10.1.2.3";
    QTest::newRow("debian host name address skipped") << std::vector<EthInterface> { iface("lo", "127.0.1.1"), iface("eth0", "172.16.5.4") } << "172.16.5.4";
    QTest::newRow("interface down skipped") << std::vector<EthInterface> { iface("eth0", "192.168.0.20", false), iface("eth1", "10.0.0.7") } << "10.0.0.7";
    QTest::newRow("prefix is text, 192.168.1 is not it") << std::vector<EthInterface> { iface("eth0", "192.168.1.20"), iface("eth1", "192.168.0.9") } << "192.168.0.9";
    QTest::newRow("only loopback") << std::vector<EthInterface> { lo, iface("lo", "127.0.1.1") } << "";
    QTest::newRow("nothing up") << std::vector<EthInterface> { iface("eth0", "192.168.0.20", false) } << "";
    QTest::newRow("no interface") << std::vector<EthInterface> {} << "";
}

void TestUdp::autoAddressChoice()
{
    QFETCH(std::vector<EthInterface>, list);
    QFETCH(QString, chosen);
    const EthInterface* i = EthInterfaces::ChooseAuto(list, eth_subnet_prefix);
    QCOMPARE(i ? QString::fromStdString(i->address) : QString(), chosen);
}

void TestUdp::autoWithOnlyLoopbackRefuses()
{
    close_eth_socket();
    EthInterfaces::SetLister([] { return std::vector<EthInterface> { iface("lo", "127.0.0.1"), iface("lo", "127.0.1.1") }; });
    std::string ip = "auto";
    std::string mac = "FF.FF.FF.FF.FF.FF";
    QCOMPARE(init_eth_socket(ip, 0, mac, 1 << 20, TimeoutMs), 1);
    QVERIFY(!is_eth_socket_open());
    QCOMPARE(mac, std::string("FF.FF.FF.FF.FF.FF"));
}

void TestUdp::explicitAddressBindsAndKeepsMac()
{
    close_eth_socket();
    // The MAC address is that of the interface holding the address.
    EthInterfaces::SetLister([] { return std::vector<EthInterface> { iface("lo", "127.0.0.1", true, std::string("\x02\xab\x00\x10\x20\x30", 6)) }; });
    std::string ip = "127.0.0.1";
    std::string mac = "FF.FF.FF.FF.FF.FF";
    QCOMPARE(init_eth_socket(ip, 0, mac, 1 << 20, TimeoutMs), 0);
    QCOMPARE(mac, std::string("02.AB.00.10.20.30"));
    QVERIFY(eth_receive_buffer_granted() >= 1 << 20);

    // An address this machine does not hold fails the bind and closes.
    std::string foreign = "192.0.2.250";
    QVERIFY(init_eth_socket(foreign, 0, mac, 1 << 20, TimeoutMs) != 0);
    QVERIFY(!is_eth_socket_open());
}

void TestUdp::headerChecks_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("packet");
    QTest::addColumn<int>("verdict");

    const int ok = int(EthHeader::Verdict::Ok), bad = int(EthHeader::Verdict::Bad), none = int(EthHeader::Verdict::NoFile);
    QTest::newRow("three packets") << 3 << 2500 << 1024 << ok;
    QTest::newRow("exact multiple") << 2 << 2048 << 1024 << ok;
    QTest::newRow("empty file") << 0 << 0 << 0 << ok;
    QTest::newRow("largest packet") << 1 << 65507 << 65507 << ok;
    QTest::newRow("one gibibyte") << 16384 << (1 << 30) << 65536 << bad; // packet too large
    QTest::newRow("one gibibyte in 65507") << 16392 << (1 << 30) << 65507 << ok;
    QTest::newRow("no such file") << 0 << -1 << 1024 << none;
    QTest::newRow("no such file whatever the rest") << -5 << -2147483647 - 1 << -3 << none;
    QTest::newRow("count too small") << 2 << 2500 << 1024 << bad;
    QTest::newRow("count too large") << 4 << 2500 << 1024 << bad;
    QTest::newRow("negative count") << -1 << 2500 << 1024 << bad;
    QTest::newRow("zero packet size") << 3 << 2500 << 0 << bad;
    QTest::newRow("negative packet size") << 3 << 2500 << -1024 << bad;
    QTest::newRow("packet past udp") << 1 << 65508 << 65508 << bad;
    QTest::newRow("empty file with datagrams") << 1 << 0 << 1024 << bad;
    QTest::newRow("past one gibibyte") << 16392 << (1 << 30) + 1 << 65507 << bad;
    QTest::newRow("largest int size") << 32769 << 2147483647 << 65535 << bad;
}

void TestUdp::headerChecks()
{
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(int, packet);
    QFETCH(int, verdict);
    const EthHeader h = EthHeader::Parse(header(count, size, packet).data());
    QCOMPARE(h.count, count);
    QCOMPARE(h.size, size);
    QCOMPARE(h.packetSize, packet);
    QCOMPARE(int(h.Check()), verdict);
}

void TestUdp::frameHeaderChecks_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("packet");
    QTest::addColumn<bool>("accepted");

    // A live frame's header is judged by its count and packet size; its size is not used.
    QTest::newRow("size left empty") << 3 << 0 << 1000 << true;
    QTest::newRow("size disagreeing with the count") << 2 << 2500 << 1024 << true;
    QTest::newRow("one gibibyte announced") << 32768 << 0 << 32768 << true;
    QTest::newRow("no packet") << 0 << 0 << 1024 << false;
    QTest::newRow("negative count") << -1 << 2500 << 1024 << false;
    QTest::newRow("zero packet size") << 3 << 0 << 0 << false;
    QTest::newRow("packet past udp") << 1 << 0 << 65508 << false;
    QTest::newRow("past one gibibyte announced") << 16392 << 0 << 65507 << false;
}

void TestUdp::frameHeaderChecks()
{
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(int, packet);
    QFETCH(bool, accepted);
    const EthHeader h = EthHeader::Parse(header(count, size, packet).data());
    QCOMPARE(h.CheckFrame() == EthHeader::Verdict::Ok, accepted);
}

void TestUdp::oversizedDatagramIsAFailedReceive()
{
    sim->SendDatagram(std::string(20, 'x'));
    sim->SendDatagram(std::string(10, 'y'));
    char buffer[16];
    QCOMPARE(read_eth_socket(buffer, 16), -1); // 20 bytes into 16: consumed, failed
    QCOMPARE(read_eth_socket(buffer, 16), 10);
    QCOMPARE(QByteArray(buffer, 10), QByteArray(10, 'y'));
    QCOMPARE(read_eth_socket(buffer, 16), -1); // time-out
    QCOMPARE(purge_socket(), 0u);
}

void TestUdp::fileArrivesByteExact_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("packet");
    QTest::addColumn<int>("lateMs"); // the unit's delay before the header
    const std::string seq = "ZEM6_SIM001/2024/SEQ_20240101_120000/";
    QTest::newRow("listing") << "tree.txt" << SimUdpServer::DefaultPacketSize << 0;
    QTest::newRow("data file in small packets") << QString::fromStdString(seq + "SEQ_20240101_120000_data.txt") << 100 << 0;
    QTest::newRow("vignette") << QString::fromStdString(seq + "images/20240101-120000_000.vig") << 1024 << 0;
    QTest::newRow("frame of 5066000 bytes") << QString::fromStdString(seq + "images/20240101-120003_003.raw") << SimUdpServer::DefaultPacketSize << 0;
    QTest::newRow("frame of 5126160 bytes, largest packets") << QString::fromStdString(seq + "images/20240101-120004_004.raw") << int(EthHeader::MaxPacketSize) << 0;
    QTest::newRow("empty file") << "empty.txt" << 1024 << 0;
    QTest::newRow("exact multiple of the packet") << "multiple.bin" << 1000 << 0;
    // The header is waited for through two receive time-outs.
    QTest::newRow("header after one time-out") << "tree.txt" << SimUdpServer::DefaultPacketSize << TimeoutMs * 3 / 2;
}

void TestUdp::fileArrivesByteExact()
{
    QFETCH(QString, path);
    QFETCH(int, packet);
    QFETCH(int, lateMs);
    card->AddFile("empty.txt", std::string());
    card->AddGeneratedFile("multiple.bin", 5000);
    sim->SetPacketSize(packet);
    if (lateMs > 0) {
        SimUdpFault late { SimUdpFault::Late };
        late.delayMs = lateMs;
        sim->Script(late);
    }
    const std::string p = path.toStdString();
    QVERIFY(card->Size(p) >= 0);
    std::string data = "previous";
    QCOMPARE(receive(p, data), EthFileReceiver::Outcome::Ok);
    QCOMPARE(data.size(), size_t(card->Size(p)));
    QVERIFY(data == card->Contents(p));
    QCOMPARE(sim->TransfersSent(), 1);
    QVERIFY(reports.empty());
}

void TestUdp::spoiledFirstAttemptIsRetried_data()
{
    QTest::addColumn<SimUdpFault>("fault");
    QTest::addColumn<QString>("report");
    // 2500 bytes in packets of 1024: 1024, 1024, 452.
    QTest::newRow("lost datagram") << SimUdpFault { SimUdpFault::Lose, 1, 1 } << " -> file transmission was incomplete\n";
    QTest::newRow("oversized datagram") << SimUdpFault { SimUdpFault::Oversize, 1, 1 } << " -> file transmission was incomplete\n";
    QTest::newRow("oversized last datagram") << SimUdpFault { SimUdpFault::Oversize, 2, 1 } << " -> file transmission was incomplete\n";
    QTest::newRow("duplicated datagram") << SimUdpFault { SimUdpFault::Duplicate, 0, 1 } << " -> file transmission was incomplete\n";
    QTest::newRow("short last datagram ahead") << SimUdpFault { SimUdpFault::Reorder, 1, 1 } << " -> file transmission was incomplete\n";
    QTest::newRow("bad header") << SimUdpFault { SimUdpFault::BadHeader, 0, 1 } << " -> invalid transmission header (count 4, size 2500, packet size 1024)\n";
    QTest::newRow("short header") << SimUdpFault { SimUdpFault::ShortHeader, 0, 1 } << ": transmission header not received before timeout\n";
    // Its data came: the answer is over, nothing of it is owed.
    QTest::newRow("lost header") << SimUdpFault { SimUdpFault::LoseHeader, 0, 1 } << ": transmission header not received before timeout\n";
}

void TestUdp::spoiledFirstAttemptIsRetried()
{
    QFETCH(SimUdpFault, fault);
    QFETCH(QString, report);
    card->AddGeneratedFile("file.bin", 2500);
    sim->SetPacketSize(1024);
    sim->Script(fault);
    std::string data;
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(sim->Requests().size(), size_t(2));
    QCOMPARE(reports.size(), size_t(1));
    QCOMPARE(QString::fromStdString(reports[0]), report);
    QCOMPARE(restarts, 0);
}

void TestUdp::threeFailedAttemptsFail()
{
    card->AddGeneratedFile("file.bin", 50000);
    sim->SetPacketSize(1024);
    sim->Script({ SimUdpFault::Lose, 7, 3 });
    std::string data = "previous";
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::Failed);
    QVERIFY(data.empty());
    QCOMPARE(sim->Requests().size(), size_t(3));
    const std::vector<std::string> expected {
        " -> file transmission was incomplete\n", " -> file transmission was incomplete\n",
        " -> file transmission was incomplete\n", "file.bin transfer failed"
    };
    QCOMPARE(reports, expected);
}

void TestUdp::lateAnswerOfASilentAttemptNeverPassesForTheNext_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("restarted");
    // Whether the unit still sends it while it restarts, before its power is off.
    QTest::addColumn<bool>("duringRestart");
    // The first attempt waits two time-outs for the header, then drains
    // until a time-out of quiet.
    // The slow unit's third of a time-out comes on top: it lands mid-drain.
    QTest::newRow("comes during the drain: thrown away") << "file.bin" << TimeoutMs * 2 + TimeoutMs / 6 << 0 << false;
    // Its header alone is the whole answer.
    QTest::newRow("empty file's, during the drain: thrown away") << "empty.bin" << TimeoutMs * 2 + TimeoutMs / 6 << 0 << false;
    QTest::newRow("comes later: dropped by a restart") << "file.bin" << TimeoutMs * 4 + 300 << 1 << false;
    QTest::newRow("comes while the unit restarts: thrown away") << "file.bin" << TimeoutMs * 4 + 300 << 1 << true;
}

void TestUdp::lateAnswerOfASilentAttemptNeverPassesForTheNext()
{
    // The first answer starts after its attempt gave up. A slow unit starts
    // each answer a while after its request, the retry's too: taken for the
    // first, the retry's would come after the next file's request.
    QFETCH(QString, path);
    QFETCH(int, lateMs);
    QFETCH(int, restarted);
    QFETCH(bool, duringRestart);
    const std::string file = path.toStdString();
    restartSendsFirst = duringRestart;
    card->AddGeneratedFile("file.bin", 2500);
    card->AddFile("empty.bin", std::string());
    card->AddGeneratedFile("next.bin", 2500);
    sim->SetPacketSize(1024);
    SimUdpFault slow { SimUdpFault::Late, 0, 100 };
    slow.delayMs = TimeoutMs / 3;
    sim->Script(slow);
    SimUdpFault late { SimUdpFault::Late };
    late.delayMs = lateMs;
    late.path = file;
    sim->Script(late);
    std::string data;
    QCOMPARE(receive(file, data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents(file));
    QCOMPARE(EthOwedAnswers::Count(), 0);
    QCOMPARE(receive("next.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("next.bin"));
    QCOMPARE(sim->Requests(), std::vector<std::string>({ file, file, "next.bin" }));
    QCOMPARE(reports, std::vector<std::string> { ": transmission header not received before timeout\n" });
    QCOMPARE(restarts, restarted);
}

void TestUdp::straysNeverPassForTheUnitsAnswer_data()
{
    QTest::addColumn<bool>("owed");
    QTest::addColumn<bool>("relinked");
    QTest::newRow("while an answer is owed") << true << false;
    // A new set-up of the link learns the sender again; the unit asked still owes it.
    QTest::newRow("while an answer is owed, the link set up again") << true << true;
    QTest::newRow("while the answer is awaited") << false << false;
}

void TestUdp::straysNeverPassForTheUnitsAnswer()
{
    // Once the unit's sender is known, another sender's datagrams never stand
    // for its answer: not one as long as a header but none, not one as long
    // as a packet, not the 16 zero bytes of an empty file's header.
    QFETCH(bool, owed);
    QFETCH(bool, relinked);
    learnTheUnit();
    card->AddGeneratedFile("file.bin", 2500);
    card->AddGeneratedFile("next.bin", 2500);
    sim->SetPacketSize(1024);
    SimUdpFault slow { SimUdpFault::Late, 0, 100 };
    slow.delayMs = TimeoutMs / 3;
    sim->Script(slow);
    const auto strays = [this] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in to = loopback(port);
        const std::string notHeader(16, '\x7f'), packet(1024, 'x');
        for (const std::string& d : { notHeader, packet })
            sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
        sendStrayEmptyHeader();
    };
    std::string data;
    if (!owed) {
        // They come while the slow unit's answer is on its way.
        bool first = true;
        const auto outcome = EthFileReceiver::Receive(
            "file.bin",
            [&] {
                sim->SendFile("file.bin");
                if (first)
                    strays();
                first = false;
                return true;
            },
            [&](const std::string& r) { reports.push_back(r); }, data);
        QCOMPARE(outcome, EthFileReceiver::Outcome::Ok);
        QVERIFY(data == card->Contents("file.bin"));
        QCOMPARE(sim->Requests(), std::vector<std::string>({ "first.bin", "file.bin" }));
        return;
    }
    // The first answer comes too late, so it is owed; they come in the drain
    // that follows its attempt, before the answer.
    SimUdpFault late { SimUdpFault::Late };
    late.delayMs = TimeoutMs * 5;
    late.path = "file.bin";
    sim->Script(late);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(TimeoutMs * 2 + TimeoutMs / 2));
        if (relinked)
            EthOwedAnswers::LearnSenderAfresh();
        strays();
    });
    const auto outcome = receive("file.bin", data);
    sender.join();
    QCOMPARE(outcome, EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(receive("next.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("next.bin"));
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "first.bin", "file.bin", "file.bin", "next.bin" }));
    QCOMPARE(restarts, 1);
}

void TestUdp::answerThatNeverComesIsDroppedByARestart()
{
    // No answer at all (a request lost on the way): it may come yet, or
    // never; after a restart of the unit none will, and the request goes again.
    card->AddGeneratedFile("file.bin", 2500);
    sim->Script({ SimUdpFault::Silent, 0, 1 });
    std::string data;
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(restarts, 1);
    QCOMPARE(EthOwedAnswers::Count(), 0);
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "file.bin", "file.bin" }));
    QCOMPARE(reports, std::vector<std::string> { ": transmission header not received before timeout\n" });
}

void TestUdp::failedRestartRefusesOnlyUntilTheNextOne()
{
    // A unit that cannot be restarted is asked nothing, since its answers
    // could not be told apart; the next transfer tries the restart again.
    card->AddGeneratedFile("file.bin", 2500);
    card->AddGeneratedFile("next.bin", 2500);
    sim->Script({ SimUdpFault::Silent, 0, 1 });
    restartWorks = false;
    std::string data = "previous";
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::LateAnswerMissing);
    QVERIFY(data.empty());
    QCOMPARE(why, EthOwedAnswers::UnsettledText());
    const std::string refused = " -> " + EthOwedAnswers::UnsettledText() + "\n";
    QCOMPARE(reports, std::vector<std::string>({ ": transmission header not received before timeout\n", refused, "file.bin transfer failed" }));
    QCOMPARE(sim->Requests(), std::vector<std::string> { "file.bin" });
    QCOMPARE(EthOwedAnswers::Count(), 1);

    restartWorks = true;
    QCOMPARE(receive("next.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("next.bin"));
    QCOMPARE(restarts, 2);
    QVERIFY(why.empty());
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "file.bin", "next.bin" }));
}

void TestUdp::unitSilentAfterARestartIsNotAskedAgain()
{
    card->AddGeneratedFile("file.bin", 2500);
    sim->Script({ SimUdpFault::Silent, 0, 3 });
    std::string data;
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::Failed);
    QCOMPARE(restarts, 1);
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "file.bin", "file.bin" }));
    QCOMPARE(why, std::string("the instrument did not answer, even after its processing unit was restarted: check the "
                              "Ethernet cable, then try again"));
    QCOMPARE(reports.back(), std::string("file.bin transfer failed"));
}

void TestUdp::retryAfterARestartIsAskedAgainWhenSpoilt_data()
{
    // The retry after the restart answered, only not whole: the unit works,
    // and the third attempt is its due.
    QTest::addColumn<SimUdpFault>("spoilt");
    QTest::newRow("a datagram lost") << SimUdpFault { SimUdpFault::Lose, 1, 1, 1 };
    QTest::newRow("its header lost") << SimUdpFault { SimUdpFault::LoseHeader, 0, 1, 1 };
}

void TestUdp::retryAfterARestartIsAskedAgainWhenSpoilt()
{
    QFETCH(SimUdpFault, spoilt);
    card->AddGeneratedFile("file.bin", 2500);
    sim->SetPacketSize(1024);
    sim->Script({ SimUdpFault::Silent, 0, 1 });
    sim->Script(spoilt);
    std::string data;
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(restarts, 1);
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "file.bin", "file.bin", "file.bin" }));
}

void TestUdp::restartForAnEarlierFileCountsNotForTheNext()
{
    // a.bin's last attempt is silent, so b.bin's first request restarts the
    // unit for a.bin's answer; b.bin's own request is lost once after it.
    card->AddGeneratedFile("a.bin", 2500);
    card->AddGeneratedFile("b.bin", 2500);
    sim->SetPacketSize(1024);
    sim->Script({ SimUdpFault::Lose, 1, 2, 0, 0, "a.bin" });
    sim->Script({ SimUdpFault::Silent, 0, 1, 2, 0, "a.bin" });
    sim->Script({ SimUdpFault::Silent, 0, 1, 0, 0, "b.bin" });
    std::string data;
    QCOMPARE(receive("a.bin", data), EthFileReceiver::Outcome::Failed);
    QCOMPARE(why, std::string("the instrument did not answer: check the Ethernet cable"));
    QCOMPARE(restarts, 0);
    QCOMPARE(receive("b.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("b.bin"));
    QCOMPARE(restarts, 2);
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "a.bin", "a.bin", "a.bin", "b.bin", "b.bin" }));
}

void TestUdp::unitLeftDownFailsOnlyItsAttempt_data()
{
    // Switched off, so nothing is owed any more, but not back up: the
    // attempt fails with what went wrong, and the next one starts the unit.
    QTest::addColumn<UnitRestart>("result");
    QTest::addColumn<bool>("everyAttempt"); // the start fails again on the last attempt
    QTest::addColumn<QString>("reason");
    const QString notStarted = "the instrument's processing unit did not start again after it was switched off to "
                               "drop an answer it owed: check the instrument's power, then try again";
    const QString linkRefused = "the instrument's processing unit started again after it was switched off to drop "
                                "an answer it owed, but refused its Ethernet link: check the Ethernet cable, then "
                                "try again";
    QTest::newRow("not started, then started") << UnitRestart::NotStarted << false << notStarted;
    QTest::newRow("link refused, then set up") << UnitRestart::LinkRefused << false << linkRefused;
    QTest::newRow("not started on every attempt") << UnitRestart::NotStarted << true << notStarted;
    QTest::newRow("link refused on every attempt") << UnitRestart::LinkRefused << true << linkRefused;
}

void TestUdp::unitLeftDownFailsOnlyItsAttempt()
{
    QFETCH(UnitRestart, result);
    QFETCH(bool, everyAttempt);
    QFETCH(QString, reason);
    const std::string because = " -> " + reason.toStdString() + "\n";
    card->AddGeneratedFile("file.bin", 2500);
    card->AddGeneratedFile("next.bin", 2500);
    sim->Script({ SimUdpFault::Silent, 0, 1 });
    restartResults = { result };
    if (everyAttempt)
        restartResults.push_back(result);
    std::string data;
    const auto outcome = receive("file.bin", data);
    const std::string unsettled = " -> " + EthOwedAnswers::UnsettledText() + "\n";
    QVERIFY(std::find(reports.begin(), reports.end(), unsettled) == reports.end());
    QVERIFY(std::find(reports.begin(), reports.end(), because) != reports.end());
    if (!everyAttempt) {
        QCOMPARE(outcome, EthFileReceiver::Outcome::Ok);
        QVERIFY(data == card->Contents("file.bin"));
        QCOMPARE(switchOffs, std::vector<bool>({ true, false }));
        QCOMPARE(sim->Requests(), std::vector<std::string>({ "file.bin", "file.bin" }));
        return;
    }
    QCOMPARE(outcome, EthFileReceiver::Outcome::Failed);
    QCOMPARE(QString::fromStdString(why), reason);
    QCOMPARE(switchOffs, std::vector<bool>({ true, false }));
    QCOMPARE(sim->Requests(), std::vector<std::string> { "file.bin" });
    // The next transfer starts it first, and asks.
    QCOMPARE(receive("next.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("next.bin"));
    QCOMPARE(switchOffs, std::vector<bool>({ true, false, false }));
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "file.bin", "next.bin" }));
}

void TestUdp::unitSendingAfterItsSwitchOffNeverPassesForTheNext()
{
    // a.bin was asked and given up on; the unit holds its answer, and sends
    // it after its switch-off was confirmed, before it is really off. b.bin
    // is as long: its header alone would not tell them apart.
    card->AddGeneratedFile("a.bin", 2500);
    card->AddGeneratedFile("b.bin", 2500);
    sim->SetSendsAfterOff(TimeoutMs * 3);
    SimUdpFault held { SimUdpFault::Late };
    // Past the restart, a time-out after the give-up; within the unit's sending after its switch-off.
    held.delayMs = TimeoutMs * 2;
    held.path = "a.bin";
    sim->Script(held);
    sim->SendFile("a.bin");
    EthOwedAnswers::Seen givenUp;
    givenUp.sent = true;
    QVERIFY(EthOwedAnswers::AttemptEnded(givenUp));
    std::string data;
    QCOMPARE(receive("b.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("b.bin"));
    QCOMPARE(restarts, 1);
}

void TestUdp::strangersLongDatagramLeavesTheAnswerOwed()
{
    // The unit is silent; another sender's datagram as long as a packet is
    // no beginning of its answer, which is still owed: a restart drops it.
    learnTheUnit();
    card->AddGeneratedFile("file.bin", 2500);
    sim->SetPacketSize(1024);
    sim->Script({ SimUdpFault::Silent, 0, 1 });
    std::string data;
    const auto outcome = receiveWhileAStrangerSends("file.bin", std::string(1024, 'x'), data);
    QCOMPARE(outcome, EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(restarts, 1);
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "first.bin", "file.bin", "file.bin" }));
}

void TestUdp::strangerNeverEndsAnOwedRest()
{
    // The rest of an answer whose last datagram is as long as a header.
    EthPeer unit, stranger;
    unit.address = stranger.address = htonl(INADDR_LOOPBACK);
    unit.port = htons(40001);
    stranger.port = htons(40002);
    EthOwedAnswers::Seen stopped;
    stopped.sent = true;
    stopped.headerCame = true;
    stopped.header = EthHeader::Parse(header(3, 2 * 1024 + 16, 1024).data());
    stopped.peer = unit;
    stopped.received = 1;
    QVERIFY(EthOwedAnswers::AttemptEnded(stopped));
    const std::string packet(1024, 'p'), last(16, 'l');
    QVERIFY(!EthOwedAnswers::Take(packet.data(), int(packet.size()), stranger));
    QVERIFY(!EthOwedAnswers::Take(last.data(), int(last.size()), stranger));
    QCOMPARE(EthOwedAnswers::Count(), 1);
    QVERIFY(EthOwedAnswers::Take(packet.data(), int(packet.size()), unit));
    QCOMPARE(EthOwedAnswers::Count(), 1);
    QVERIFY(EthOwedAnswers::Take(last.data(), int(last.size()), unit));
    QCOMPARE(EthOwedAnswers::Count(), 0);
}

void TestUdp::restResumedInTheNextHeaderWaitIsNoFailure()
{
    // The first answer stalls past its attempt and its drain; its rest goes
    // on while the retry waits for its header, ahead of that header.
    card->AddGeneratedFile("file.bin", 2500);
    sim->SetPacketSize(1024);
    SimUdpFault stall { SimUdpFault::RestLate, 1 };
    stall.delayMs = TimeoutMs * 3;
    sim->Script(stall);
    std::string data;
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(sim->Requests(), std::vector<std::string>({ "file.bin", "file.bin" }));
    QCOMPARE(reports, std::vector<std::string> { " -> file transmission was incomplete\n" });
    QCOMPARE(restarts, 0);
}

void TestUdp::reasonSaysWhatEveryAttemptSaw_data()
{
    // The same fault on every attempt; 2500 bytes in packets of 1024.
    QTest::addColumn<SimUdpFault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a datagram lost") << SimUdpFault { SimUdpFault::Lose, 1, 3 }
                                     << "the rest of the instrument's answer was lost on the link (1 of 3 datagrams "
                                        "came): check the Ethernet cable, then try again";
    QTest::newRow("its header lost") << SimUdpFault { SimUdpFault::LoseHeader, 0, 3 }
                                     << "the beginning of the instrument's answer was lost on the link: check the "
                                        "Ethernet cable, then try again";
    // It lands in the drain, after the two time-outs of the header wait.
    SimUdpFault late { SimUdpFault::Late, 0, 3 };
    late.delayMs = TimeoutMs * 2 + TimeoutMs / 2;
    QTest::newRow("too late") << late
                              << "the instrument's answer came too late, after the program had stopped waiting for "
                                 "it: try again";
    // Its rest lands in the drain, after the data's time-out.
    SimUdpFault stalled { SimUdpFault::RestLate, 1, 3 };
    stalled.delayMs = TimeoutMs + TimeoutMs / 2;
    QTest::newRow("stalled") << stalled
                             << "the instrument's answer stalled (1 of 3 datagrams came in time, the rest later): "
                                "try again";
}

void TestUdp::reasonSaysWhatEveryAttemptSaw()
{
    QFETCH(SimUdpFault, fault);
    QFETCH(QString, reason);
    card->AddGeneratedFile("file.bin", 2500);
    sim->SetPacketSize(1024);
    sim->Script(fault);
    std::string data;
    QCOMPARE(receive("file.bin", data), EthFileReceiver::Outcome::Failed);
    QCOMPARE(QString::fromStdString(why), reason);
    QCOMPARE(sim->Requests().size(), size_t(3));
    QCOMPARE(restarts, 0);
}

void TestUdp::requestNotSentOwesNothing()
{
    // A request that never left (a serial line that failed) has no answer
    // to come: the next one needs no restart.
    card->AddGeneratedFile("file.bin", 2500);
    int asked = 0;
    std::string data;
    const auto outcome = EthFileReceiver::Receive(
        "file.bin",
        [&] {
            if (++asked == 1)
                return false;
            sim->SendFile("file.bin");
            return true;
        },
        [&](const std::string& r) { reports.push_back(r); }, data, options());
    QCOMPARE(outcome, EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(asked, 2);
    QCOMPARE(restarts, 0);
}

void TestUdp::answersOfAnotherSenderAreNamedInTheReason()
{
    // The unit falls silent while another sender's 16 bytes come: the
    // operator learns of that sender, which may be another instrument.
    learnTheUnit();
    card->AddGeneratedFile("file.bin", 2500);
    sim->Script({ SimUdpFault::Silent, 0, 3 });
    std::string data;
    int strangerPort = 0;
    const auto outcome = receiveWhileAStrangerSends("file.bin", std::string(16, '\x7f'), data, &strangerPort);
    QCOMPARE(outcome, EthFileReceiver::Outcome::Failed);
    QCOMPARE(restarts, 1);
    QCOMPARE(why, "no answer came from the instrument, even after its processing unit was restarted, and 127.0.0.1:"
                      + std::to_string(strangerPort)
                      + " sent to this computer and was ignored: if another instrument is connected now, connect to "
                        "it again; otherwise check the Ethernet cable, then try again");
}

void TestUdp::answersOwedOutliveTheirSocket()
{
    // The instrument sends to an address and port, whichever socket is open
    // there: a console command's own socket, opened again for the next
    // command, finds what the last one left owed; another port owes nothing.
    EthOwedAnswers::Seen unanswered;
    unanswered.sent = true;
    QVERIFY(EthOwedAnswers::AttemptEnded(unanswered));
    std::string ip = "127.0.0.1", mac;
    QCOMPARE(init_eth_socket(ip, port, mac, 8 << 20, TimeoutMs), 0);
    QCOMPARE(EthOwedAnswers::Count(), 1);
    QCOMPARE(init_eth_socket(ip, 0, mac, 8 << 20, TimeoutMs), 0);
    QCOMPARE(EthOwedAnswers::Count(), 0);
}

void TestUdp::missingFileFailsAtOnce()
{
    std::string data = "previous";
    QCOMPARE(receive("no/such/file.txt", data), EthFileReceiver::Outcome::NoFile);
    QVERIFY(data.empty());
    QCOMPARE(sim->Requests().size(), size_t(1)); // no retry
    QCOMPARE(reports.back(), std::string("no/such/file.txt transfer failed"));

    // The instrument announcing an existing file as missing is the same.
    reports.clear();
    sim->Script({ SimUdpFault::MissingFile, 0, 1 });
    QCOMPARE(receive("tree.txt", data), EthFileReceiver::Outcome::NoFile);
    QCOMPARE(sim->Requests().size(), size_t(2));
    QCOMPARE(reports.size(), size_t(2));
}

void TestUdp::staleDatagramIsNotTakenForHeader()
{
    // An aborted transfer leaves a datagram that reads as a valid header of a
    // 16-byte file; the next transfer must not take it for its own.
    card->AddGeneratedFile("first.bin", 3000);
    card->AddGeneratedFile("second.bin", 3000);
    sim->SetPacketSize(1024);
    sim->Script({ SimUdpFault::StaleAfter, 0, 1 });
    std::string data;
    QCOMPARE(receive("first.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(sim->WaitIdle(5000));
    QCOMPARE(receive("second.bin", data), EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("second.bin"));
    QCOMPARE(sim->Requests().size(), size_t(2));
}

void TestUdp::otherSendersAreIgnoredDuringATransfer()
{
    // Slow enough that the intruder's datagrams land in the middle.
    card->AddGeneratedFile("file.bin", 40000);
    sim->SetPacketSize(1000);
    sim->SetRate(4000000); // 80 ms for the file
    const int intruder = socket(AF_INET, SOCK_DGRAM, 0);
    QVERIFY(intruder >= 0);
    sockaddr_in to = loopback(port);
    // Once the header and two datagrams are out, the intruder sends 20 datagrams
    // of the right size.
    std::thread noise([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sim->DatagramsSent() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const std::string junk(1000, 'J');
        for (int i = 0; i < 20; ++i)
            sendto(intruder, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    });
    std::string data;
    const auto outcome = receive("file.bin", data);
    noise.join();
    ::close(intruder);
    QCOMPARE(outcome, EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
}

void TestUdp::strayHeaderCostsNoMemory()
{
    // Another sender's header, announcing a gibibyte, comes first and is taken;
    // no data follows from it, and the attempt after it succeeds.
    card->AddGeneratedFile("file.bin", 2500);
    sim->SetPacketSize(1024);
    const int stray = socket(AF_INET, SOCK_DGRAM, 0);
    QVERIFY(stray >= 0);
    sockaddr_in to = loopback(port);
    const std::string gib = header(16392, 1 << 30, 65507);
    bool first = true;
    std::string data;
    const auto outcome = EthFileReceiver::Receive(
        "file.bin",
        [&] {
            if (first)
                sendto(stray, gib.data(), gib.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            first = false;
            sim->SendFile("file.bin");
            return true;
        },
        [&](const std::string& r) { reports.push_back(r); }, data);
    ::close(stray);
    QCOMPARE(outcome, EthFileReceiver::Outcome::Ok);
    QVERIFY(data == card->Contents("file.bin"));
    QCOMPARE(reports, std::vector<std::string> { " -> file transmission was incomplete\n" });
    // Memory follows the data that came, not the size announced.
    QVERIFY2(data.capacity() < (1 << 20), qPrintable(QString::number(data.capacity())));
}

void TestUdp::switchedOffUnitSendsOnlyWhileItsLinkIsUp_data()
{
    // The simulated unit's own rules, which the program's restarts rely on.
    QTest::addColumn<int>("sendsAfterOffMs");
    QTest::addColumn<int>("lateMs"); // the file waits this long before its header
    QTest::addColumn<bool>("linkSetUpAgain");
    QTest::addColumn<bool>("toldWhereAgain");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("linkUpAfter");
    QTest::newRow("off: nothing") << 0 << 0 << false << false << false << false;
    QTest::newRow("off, link set up again") << 0 << 0 << true << true << true << true;
    QTest::newRow("off, link up but not told where to send: nothing") << 0 << 0 << true << false << false << true;
    QTest::newRow("still sending after its off") << 600000 << 0 << false << false << true << true;
    QTest::newRow("held past the end of its sending: dropped") << 200 << 600000 << false << false << false << false;
    QTest::newRow("link set up while still sending: kept up") << 200 << 600000 << true << true << false << true;
}

void TestUdp::switchedOffUnitSendsOnlyWhileItsLinkIsUp()
{
    QFETCH(int, sendsAfterOffMs);
    QFETCH(int, lateMs);
    QFETCH(bool, linkSetUpAgain);
    QFETCH(bool, toldWhereAgain);
    QFETCH(bool, sent);
    QFETCH(bool, linkUpAfter);
    card->AddGeneratedFile("file.bin", 2500);
    sim->SetSendsAfterOff(sendsAfterOffMs);
    if (lateMs > 0) {
        SimUdpFault late { SimUdpFault::Late };
        late.delayMs = lateMs;
        sim->Script(late);
    }
    sim->PowerOff();
    if (linkSetUpAgain)
        sim->SetLinkUp(true);
    if (toldWhereAgain)
        sim->SetTarget("127.0.0.1", port);
    sim->SendFile("file.bin");
    // A file held longer than the unit goes on sending ends with it.
    QVERIFY(sim->WaitIdle(30000));
    QCOMPARE(sim->DatagramsSent() > 0, sent);
    QCOMPARE(sim->LinkUp(), linkUpAfter);
}

namespace {
constexpr int64_t FrameBytes = int64_t(SimUdpCard::FrameRows) * SimUdpCard::FrameColumns;
}

void TestUdp::frameArrivesWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("packet");
    QTest::newRow("the frame itself") << qint64(FrameBytes) << SimUdpServer::DefaultPacketSize;
    QTest::newRow("raw file layout, 16 bytes past the frame") << qint64(SimUdpCard::RawFrameSize) << SimUdpServer::DefaultPacketSize;
    QTest::newRow("largest packets") << qint64(SimUdpCard::RawFrameSize) << int(EthHeader::MaxPacketSize);
    QTest::newRow("shorter data, rest zero") << qint64(FrameBytes - 5000) << 1000;
}

void TestUdp::frameArrivesWhole()
{
    QFETCH(qint64, size);
    QFETCH(int, packet);
    sim->SetPacketSize(packet);
    sim->SetFrameSize(size);
    std::vector<char> frame(size_t(FrameBytes), 'x');
    sim->SendFrame(0, 0);
    const auto r = EthFrameReceiver::Receive(frame.data(), FrameBytes, 2);
    QCOMPARE(r.outcome, EthFrameReceiver::Outcome::Ok);
    QCOMPARE(r.received, r.count);
    std::string expected = SimUdpCard::Generate(SimUdpServer::FrameName(1), std::min<int64_t>(size, FrameBytes));
    expected.resize(size_t(FrameBytes), '\0');
    QVERIFY(std::string(frame.data(), frame.size()) == expected);
}

void TestUdp::frameFailures_data()
{
    QTest::addColumn<SimUdpFault>("fault");
    QTest::addColumn<int>("outcome");
    QTest::newRow("lost datagram") << SimUdpFault { SimUdpFault::Lose, 100, 1 } << int(EthFrameReceiver::Outcome::Incomplete);
    QTest::newRow("oversized datagram") << SimUdpFault { SimUdpFault::Oversize, 3, 1 } << int(EthFrameReceiver::Outcome::Incomplete);
    // A frame's size is not used: one datagram more than sent is waited for in vain.
    QTest::newRow("count beyond the data") << SimUdpFault { SimUdpFault::BadHeader, 0, 1 } << int(EthFrameReceiver::Outcome::Incomplete);
    QTest::newRow("no frame") << SimUdpFault { SimUdpFault::MissingFile, 0, 1 } << int(EthFrameReceiver::Outcome::BadHeader);
    QTest::newRow("short header") << SimUdpFault { SimUdpFault::ShortHeader, 0, 1 } << int(EthFrameReceiver::Outcome::NoHeader);
    QTest::newRow("silence") << SimUdpFault { SimUdpFault::Silent, 0, 1 } << int(EthFrameReceiver::Outcome::NoHeader);
}

void TestUdp::frameFailures()
{
    QFETCH(SimUdpFault, fault);
    QFETCH(int, outcome);
    sim->Script(fault);
    std::vector<char> frame(static_cast<size_t>(FrameBytes));
    sim->SendFrame(0, 0);
    const auto r = EthFrameReceiver::Receive(frame.data(), FrameBytes, 2);
    QCOMPARE(int(r.outcome), outcome);
    QVERIFY(sim->WaitIdle(5000));
    EthFrameReceiver::SettleAfterBadHeader();
}

void TestUdp::frameHeaderOfAnotherSenderIsSkipped()
{
    // While the unit's frame is on its way, another sender's 16 zero bytes
    // come first: they are no header of it.
    learnTheUnit();
    SimUdpFault slow { SimUdpFault::Late };
    slow.delayMs = TimeoutMs / 3;
    sim->Script(slow);
    std::vector<char> frame(static_cast<size_t>(FrameBytes));
    sim->SendFrame(0, 0);
    sendStrayEmptyHeader();
    const auto r = EthFrameReceiver::Receive(frame.data(), FrameBytes, 2);
    QCOMPARE(r.outcome, EthFrameReceiver::Outcome::Ok);
    QVERIFY(std::string(frame.data(), frame.size()) == SimUdpCard::Generate(SimUdpServer::FrameName(1), FrameBytes));
}

void TestUdp::frameIsReadAsItComesThroughASmallBuffer()
{
    // A receive buffer far smaller than a frame: at the link's pace the frame
    // still arrives whole because it is read while it comes. The buffer holds
    // what the link brings in 80 ms: a test thread held off the processor for
    // less than that by a loaded machine loses nothing.
    std::string ip = "127.0.0.1";
    std::string mac;
    QCOMPARE(init_eth_socket(ip, port, mac, 1024 * 1024, 2000), 0);
    QVERIFY(eth_receive_buffer_granted() < FrameBytes / 4);
    sim->SetRate(SimUdpServer::LinkRate);
    std::vector<char> frame(static_cast<size_t>(FrameBytes));
    sim->SendFrame(1, 0);
    const auto r = EthFrameReceiver::Receive(frame.data(), FrameBytes, 2);
    QCOMPARE(r.outcome, EthFrameReceiver::Outcome::Ok);
    QVERIFY(std::string(frame.data(), frame.size()) == SimUdpCard::Generate(SimUdpServer::FrameName(1), FrameBytes));
}

ZEM_TEST_MAIN(TestUdp)
#include "test_udp.moc"
