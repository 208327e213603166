// What the operator waits for the faults a download, the live view and the
// console settle with the instrument by themselves, at the instrument's 2 s
// receive time-out and 100 Mbit/s, against the simulated instrument:
//   bench_lostanswers [unit start ms (0)]
// For each fault: the whole transfer's time, its wait beyond the same
// transfer without the fault, the requests sent, the processing unit's
// restarts and the outcome. The unit's start time (what a restart waits for
// "$PUready") is the simulator's; give a real unit's to see its share.
#include "SimConsoleCommands.h"
#include "SimSequenceCard.h"
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "console/shell_handlers.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/modes.h"

#include "TestSandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <opencv2/core/mat.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

struct Fault {
    const char* name;
    std::function<void(SimulatedLink&)> plant;
    enum Kind { File, Frame, Console } kind = File;
};

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int run(int unitStartMs, int argc, char** argv);

int main(int argc, char** argv)
{
    const int unitStartMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 0;
    // The simulator's address and port go to a settings store of its own.
    TestSandbox::Enter("bench_lostanswers");
    const int rc = run(unitStartMs, argc, argv);
    TestSandbox::Leave();
    return rc;
}

int run(int unitStartMs, int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    SimulatedLink link;
    if (!link.Open(SimulatedLink::Card::Sequences)) {
        std::fprintf(stderr, "cannot open the simulator's UDP socket or serial device\n");
        return 1;
    }
    link.sim->addHandler(std::make_shared<sim::SimConsoleCommands>(*link.udp));
    link.sim->withState([unitStartMs](sim::SimState& s) { s.puStartMs = unitStartMs; });
    if (pu_power(true) == SU_FAILED || InterfaceCamera::InitEthernet() != 0 || !InterfaceCamera::OpenEthernetLink()) {
        std::fprintf(stderr, "cannot set the simulated unit up\n");
        return 1;
    }
    link.udp->SetRate(SimUdpServer::LinkRate);
    link.udp->SetPacketSize(2048);
    link.udp->SetFrameSize(int64_t(InterfaceCamera::FrameRows) * InterfaceCamera::FrameColumns);
    // A wide frame: 2503 datagrams of 2048 bytes and a last one of 16, as long as a header.
    const std::string wide = SimSequenceCard::PathOf("SEQ_FRAMES", "images/20240101-120004_004.raw");
    const std::string gone = SimSequenceCard::PathOf("SEQ_FRAMES", "images/20240101-120001_001.vig");
    link.card->Remove(gone);
    const std::string consoleFile = "/DATA/console.bin";
    link.card->AddGeneratedFile(consoleFile, 50000);
    std::printf("unit start %d ms; wide frame %lld bytes in datagrams of 2048\n", unitStartMs,
                (long long)link.card->Size(wide));

    const auto once = [](SimUdpFault::Kind kind, int datagram = 0, const std::string& path = std::string(), int delayMs = 0) {
        SimUdpFault f { kind, datagram, 1 };
        f.path = path;
        f.delayMs = delayMs;
        return f;
    };
    const std::vector<Fault> faults {
        { "file, no fault", [](SimulatedLink&) {} },
        { "file, its request lost on the serial line",
          [&](SimulatedLink& l) { l.sim->addRule(sim::SimRule("$PU:filedump," + wide).silence().times(1)); } },
        { "file, its whole answer lost", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Silent, 0, wide)); } },
        { "file, its last 16-byte datagram lost", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Lose, 2503, wide)); } },
        { "file, a middle datagram lost", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Lose, 1000, wide)); } },
        { "file, its answer 5 s late", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Late, 0, wide, 5000)); } },
        { "file, silent even after a restart",
          [&](SimulatedLink& l) {
              SimUdpFault f = once(SimUdpFault::Silent, 0, wide);
              f.transfers = 3;
              l.udp->Script(f);
          } },
        { "listed file not on the card, its answer lost", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Silent, 0, gone)); } },
        { "live frame, no fault", [](SimulatedLink&) {}, Fault::Frame },
        { "live frame, its request not answered", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Silent)); }, Fault::Frame },
        { "live frame, a datagram lost", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Lose, 1000)); }, Fault::Frame },
        { "console getfile, no fault", [](SimulatedLink&) {}, Fault::Console },
        { "console getfile, a silent unit",
          [&](SimulatedLink& l) {
              SimUdpFault f = once(SimUdpFault::Silent);
              f.transfers = 3;
              l.udp->Script(f);
          },
          Fault::Console },
    };

    double baseline = 0;
    for (const Fault& fault : faults) {
        link.udp->ClearFaults();
        link.sim->clearRules();
        link.udp->Cancel();
        EthOwedAnswers::Forget();
        link.sim->clearLog();
        fault.plant(link);
        const std::string path = fault.kind == Fault::File && std::string(fault.name).find("not on the card") != std::string::npos ? gone : wide;
        QElapsedTimer t;
        t.start();
        std::string outcome;
        int requests = 0;
        if (fault.kind == Fault::File) {
            InterfaceCamera::GetFile(path);
            outcome = InterfaceCamera::LastTransferOK ? "whole" : "failed: " + InterfaceCamera::LastTransferError;
            requests = link.sim->countOf("$PU:filedump,");
        } else if (fault.kind == Fault::Frame) {
            // The tick that fails, then the ticks until a frame shows.
            cv::Mat image;
            std::string result = InterfaceCamera::GetLiveImage(image, 0, 0, 1000, false);
            outcome = result;
            for (int tick = 0; result != "OK" && tick < 10; ++tick) {
                result = InterfaceCamera::GetLiveImage(image, 0, 0, 1000, false);
                outcome += " " + result;
            }
            requests = link.sim->countOf("$PU:framedump,");
        } else {
            std::vector<std::string> words { consoleFile, "127.0.0.1", std::to_string(link.port) };
            outcome = getfile_function(words) ? "whole" : "failed";
            requests = link.sim->countOf("$PU:filedump,");
        }
        const double spent = seconds(t);
        if (std::string(fault.name).find("no fault") != std::string::npos)
            baseline = spent;
        std::printf("%-46s %7.2f s, waits %6.2f s, requests %d, restarts %d: %s\n", fault.name, spent, spent - baseline,
                    requests, link.sim->countOf("$POWERPUset:0;"), outcome.c_str());
        link.udp->WaitIdle(20000);
    }
    link.Close();
    return 0;
}
