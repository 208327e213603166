// Download throughput of the UDP file channel against the simulated
// instrument on 127.0.0.1, and the memory the receiving process holds.
//   bench_udp [paced MB (500)] [unpaced MB (500)] [packet size (8192)]
// Paced: frames at the instrument's 100 Mbit/s, each asked for with
// "$PU:filedump" over the simulator's pseudo-terminal (InterfaceCamera::GetFile);
// every one must arrive on its first attempt. Unpaced: the same frames as fast
// as the machine sends them, received by the channel and by a bare receive
// loop (the machine's floor).
#include "SimInstrument.h"
#include "SimUdpCard.h"
#include "SimUdpCommands.h"
#include "SimUdpServer.h"

#include "instrument/EthFileReceiver.h"
#include "instrument/EthHeader.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/eth.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Returns the number after key in a line of /proc/self/status, in the kB the file reports: atol
// skips the spaces and stops at " kB", so "VmRSS:   51234 kB" gives 51234. It returns -1 when no
// line starts with key.
long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

// Totals of one pass over a frame list. datagramsSent is the rise of the simulator's counter
// during the pass, so earlier passes never count in it, and bareLoop leaves it at zero.
struct Run {
    double seconds = 0;
    int64_t bytes = 0;
    int files = 0;
    int failed = 0;
    int retries = 0;
    int64_t datagramsSent = 0;
};

std::vector<std::string> makeFrames(SimUdpCard& card, int64_t megabytes)
{
    std::vector<std::string> paths;
    // Rounds the request up to whole frames of RawFrameSize, so any remainder adds one more frame.
    // Odd indices are made RawFrameSizeWide, so the bytes really moved differ from the requested
    // megabytes whenever the two sizes differ.
    const int64_t count = (megabytes * 1000000 + SimUdpCard::RawFrameSize - 1) / SimUdpCard::RawFrameSize;
    for (int64_t i = 0; i < count; ++i) {
        paths.push_back("BENCH/2024/SEQ/images/frame_" + std::to_string(i) + ".raw");
        card.AddGeneratedFile(paths.back(), i % 2 ? SimUdpCard::RawFrameSizeWide : SimUdpCard::RawFrameSize);
    }
    return paths;
}

// Drives EthFileReceiver::Receive directly, with no serial request. Its request callback counts
// attempts and has the simulator push the file, and its progress callback is ignored. A file fails
// on any outcome but Ok, or on a length other than the card's.
Run channel(SimUdpCard& card, SimUdpServer& sim, const std::vector<std::string>& paths)
{
    Run r;
    const int64_t sentBefore = sim.DatagramsSent();
    const auto start = Clock::now();
    std::string data;
    for (const std::string& p : paths) {
        int attempts = 0;
        const auto outcome = EthFileReceiver::Receive(
            p, [&] { ++attempts; sim.SendFile(p); return true; }, [](const std::string&) {}, data);
        if (outcome != EthFileReceiver::Outcome::Ok || int64_t(data.size()) != card.Size(p))
            ++r.failed;
        // Every request past the first is a repeat, so a file received at its first request adds
        // zero.
        r.retries += attempts - 1;
        r.bytes += int64_t(data.size());
        ++r.files;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.datagramsSent = sim.DatagramsSent() - sentBefore;
    return r;
}

// The whole download path: the request over the serial line, the file over UDP.
Run serialAndChannel(SimUdpCard& card, SimUdpServer& sim, const std::vector<std::string>& paths)
{
    Run r;
    const int64_t sentBefore = sim.DatagramsSent();
    const int transfersBefore = sim.TransfersSent();
    const auto start = Clock::now();
    for (const std::string& p : paths) {
        const std::string data = InterfaceCamera::GetFile(p);
        if (!InterfaceCamera::LastTransferOK || int64_t(data.size()) != card.Size(p))
            ++r.failed;
        r.bytes += int64_t(data.size());
        ++r.files;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.datagramsSent = sim.DatagramsSent() - sentBefore;
    // One transfer per file is expected and the surplus are repeats: 120 files and 123 transfers
    // give 3.
    r.retries = sim.TransfersSent() - transfersBefore - r.files;
    return r;
}

// The floor: one recv per datagram into a scratch buffer, no checks, no file.
Run bareLoop(SimUdpCard& card, SimUdpServer& sim, const std::vector<std::string>& paths)
{
    Run r;
    // The buffer holds any UDP datagram, whose payload is under 64 KiB, and being static it stays
    // off the stack.
    static char scratch[65536];
    const auto start = Clock::now();
    for (const std::string& p : paths) {
        // Drops datagrams left over from the previous file, so the next read is this file's
        // header.
        purge_socket();
        sim.SendFile(p);
        // A first datagram of any other length is not taken as a header: the file counts as failed
        // and its data are left unread.
        if (read_eth_socket(scratch, sizeof scratch) != EthHeader::Length) {
            ++r.failed;
            continue;
        }
        const EthHeader h = EthHeader::Parse(scratch);
        int64_t got = 0;
        // Reads exactly the count the header announces and sums their lengths. A negative return
        // ends the file early, and the shortfall then counts as failed below.
        for (int i = 0; i < h.count; ++i) {
            const int n = read_eth_socket(scratch, sizeof scratch);
            if (n < 0)
                break;
            got += n;
        }
        if (got != card.Size(p))
            ++r.failed;
        r.bytes += got;
        ++r.files;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

void print(const char* name, const Run& r)
{
    // Rates use 1 MB = 1e6 bytes, so 500e6 bytes in 40 s print as 12.5 MB/s and 100.0 Mbit/s.
    std::printf("%-28s %4d files %9.1f MB in %7.2f s = %8.1f MB/s (%7.1f Mbit/s), %d failed, %d retries\n",
                name, r.files, r.bytes / 1e6, r.seconds, r.bytes / 1e6 / r.seconds, r.bytes * 8 / 1e6 / r.seconds, r.failed, r.retries);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int64_t pacedMb = argc > 1 ? std::atoll(argv[1]) : 500;
    const int64_t unpacedMb = argc > 2 ? std::atoll(argv[2]) : 500;
    const int packet = argc > 3 ? std::atoi(argv[3]) : SimUdpServer::DefaultPacketSize;

    SimUdpCard card;
    SimUdpServer sim(card);
    sim::SimInstrument instrument;
    instrument.addHandler(std::make_shared<sim::SimUdpCommands>(sim, card));
    instrument.withState([](sim::SimState& s) { s.puPowered = true; });
    sim.SetPacketSize(packet);
    // The program's own socket set-up, as InterfaceCamera::InitEthernet makes it.
    std::string ip = "127.0.0.1", mac = "FF.FF.FF.FF.FF.FF";
    // The || chain stops at the first failure, so the bench exits with 1 before any measurement if
    // the simulator, the UDP socket or the serial line cannot be opened.
    if (!sim.Start() || init_eth_socket(ip, 0, mac, 8388608, 2000) != 0 || !init_comm(instrument.devicePath(), 38400)) {
        std::fprintf(stderr, "cannot open the sockets or the serial line\n");
        return 1;
    }
    // The simulator's target port is read only after init_eth_socket, because the socket's own
    // port is known only once it is open.
    sim.SetTarget(ip, eth_local_port());
    std::printf("packet size %d, receive buffer %d bytes\n", packet, eth_receive_buffer_granted());
    const long rssStart = statusKb("VmRSS:");

    if (pacedMb > 0) {
        sim.SetRate(SimUdpServer::LinkRate);
        const auto frames = makeFrames(card, pacedMb);
        const Run r = serialAndChannel(card, sim, frames);
        print("GetFile, 100 Mbit/s", r);
        std::printf("%lld datagrams sent, %d transfers repeated\n", (long long)r.datagramsSent, r.retries);
    }
    if (unpacedMb > 0) {
        sim.SetRate(0);
        const auto frames = makeFrames(card, unpacedMb);
        // Alternate rounds; the best of each side, so that a noisy round of
        // either does not decide.
        Run bare, ours;
        // Each round runs the bare loop and then the channel over the same frames. Each side keeps
        // its fastest round, and round 0 seeds both.
        for (int round = 0; round < 5; ++round) {
            const Run b = bareLoop(card, sim, frames);
            const Run o = channel(card, sim, frames);
            if (round == 0 || b.seconds < bare.seconds)
                bare = b;
            if (round == 0 || o.seconds < ours.seconds)
                ours = o;
        }
        print("bare receive loop, unpaced", bare);
        print("channel, unpaced", ours);
        // A ratio of throughputs: a channel at 80 MB/s against a bare loop at 100 MB/s prints
        // 0.80.
        std::printf("channel / bare loop (best of 5 rounds each): %.2f\n", (ours.bytes / ours.seconds) / (bare.bytes / bare.seconds));
    }
    // VmHWM is the process's peak resident size over the whole run, both phases included.
    std::printf("memory: resident %ld kB at start, peak %ld kB, now %ld kB (a frame is %ld kB)\n",
                rssStart, statusKb("VmHWM:"), statusKb("VmRSS:"), long(SimUdpCard::RawFrameSizeWide / 1024));
    close_eth_socket();
    close_comm();
    return 0;
}
