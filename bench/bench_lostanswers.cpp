// What the operator waits for the faults a download, the live view and the
// console settle with the instrument by themselves, at the instrument's 2 s
// receive time-out and 100 Mbit/s, against the simulated instrument:
//   bench_lostanswers [unit start ms (0)]
// For each fault: the whole transfer's time, its wait beyond the same
// transfer without the fault, the requests sent, the processing unit's
// switch-offs, the longest hold of the operator's thread (a download runs on
// the worker and holds it not at all; the live view's longest tick; the
// console's whole command) and the outcome. The unit's start time (what a
// restart waits for "$PUready") is the simulator's; give a real unit's to
// see its share.
#include "SimConsoleCommands.h"
#include "SimSequenceCard.h"
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "console/shell_handlers.h"
#include "core/PelTraceMgrShutdown.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "mainwindow/LiveView.h"
#include "project/CThWorker.h"
#include "project/SequenceRetrieval.h"

#include "TestSandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

struct Fault {
    const char* name;
    std::function<void(SimulatedLink&)> plant;
    enum Kind { File, TwoFiles, Frame, Console } kind = File;
};

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

// Lets the worker's queued calls and the trace threads run, as the
// operator's event loop would between two ticks.
void idle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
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
    QApplication app(argc, argv);

    SimulatedLink link;
    if (!link.Open(SimulatedLink::Card::Sequences)) {
        std::fprintf(stderr, "cannot open the simulator's UDP socket or serial device\n");
        return 1;
    }
    link.sim->addHandler(std::make_shared<sim::SimConsoleCommands>(*link.udp));
    link.sim->withState([unitStartMs](sim::SimState& s) { s.puStartMs = unitStartMs; });
    if (pu_power(true) == SU_FAILED || !pu_ethlink(true) || InterfaceCamera::InitEthernet() != 0
        || !InterfaceCamera::OpenEthernetLink()) {
        std::fprintf(stderr, "cannot set the simulated unit up\n");
        return 1;
    }
    // The live view leaves what it cannot settle to the worker.
    g_Worker = new CThWorker();
    SequenceRetrieval::RegisterTasks();

    link.udp->SetRate(SimUdpServer::LinkRate);
    link.udp->SetPacketSize(2048);
    link.udp->SetFrameSize(int64_t(InterfaceCamera::FrameRows) * InterfaceCamera::FrameColumns);
    // A wide frame: 2503 datagrams of 2048 bytes and a last one of 16, as long as a header.
    const std::string wide = SimSequenceCard::PathOf("SEQ_FRAMES", "images/20240101-120004_004.raw");
    const std::string other = SimSequenceCard::PathOf("SEQ_FRAMES", "images/20240101-120003_003.raw");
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
    const auto lostRequest = [](const std::string& path) {
        return [path](SimulatedLink& l) { l.sim->addRule(sim::SimRule("$PU:filedump," + path).silence().times(1)); };
    };
    const std::vector<Fault> faults {
        { "file, no fault", [](SimulatedLink&) {} },
        { "file, its request lost on the serial line", lostRequest(wide) },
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
        { "file, request lost, controller 550 ms slow",
          [&](SimulatedLink& l) {
              lostRequest(wide)(l);
              l.sim->addRule(sim::SimRule("").delay(550));
          } },
        { "file, controller taking commands at 550 ms each", [&](SimulatedLink& l) { l.sim->setPace(550); } },
        { "file, request lost, its link refused once after the restart",
          [&](SimulatedLink& l) {
              lostRequest(wide)(l);
              l.sim->addRule(sim::SimRule("$PU:ethlink,2").answer("[PU]:$err;\n").times(1));
          } },
        { "file, held 8 s, the unit sending 3 s after its switch-off",
          [&](SimulatedLink& l) {
              l.udp->SetSendsAfterOff(3000);
              l.udp->Script(once(SimUdpFault::Late, 0, wide, 8000));
          } },
        { "two files, each request lost once", [&](SimulatedLink& l) {
              lostRequest(wide)(l);
              lostRequest(other)(l);
          }, Fault::TwoFiles },
        { "live frame, no fault", [](SimulatedLink&) {}, Fault::Frame },
        { "live frame, its request not answered", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Silent)); }, Fault::Frame },
        { "live frame, a datagram lost", [&](SimulatedLink& l) { l.udp->Script(once(SimUdpFault::Lose, 1000)); }, Fault::Frame },
        { "live frame, the unit never says it is off (twice)",
          [&](SimulatedLink& l) {
              l.udp->Script(once(SimUdpFault::Silent));
              l.sim->addRule(sim::SimRule("$PUready;").answer("$PUready:KO;\n").times(2));
          },
          Fault::Frame },
        { "console getfile, no fault", [](SimulatedLink&) {}, Fault::Console },
        { "console getfile, its request lost", lostRequest(consoleFile), Fault::Console },
        { "console getfile, a silent unit",
          [&](SimulatedLink& l) {
              SimUdpFault f = once(SimUdpFault::Silent);
              f.transfers = 3;
              l.udp->Script(f);
          },
          Fault::Console },
    };

    LiveView view;
    view.Reset();
    LiveSettings settings;
    double baseline = 0;
    for (const Fault& fault : faults) {
        link.udp->ClearFaults();
        link.sim->clearRules();
        link.sim->setPace(0);
        link.udp->SetSendsAfterOff(0);
        link.udp->Cancel();
        EthOwedAnswers::Forget();
        link.sim->clearLog();
        // A frame of the live view before its fault, so that its link is set up.
        if (fault.kind == Fault::Frame) {
            cv::Mat frame;
            view.Exchange(settings, true, frame);
            link.udp->WaitIdle(20000);
            link.sim->clearLog();
        }
        fault.plant(link);
        const std::string path = std::string(fault.name).find("not on the card") != std::string::npos ? gone : wide;
        QElapsedTimer t;
        t.start();
        qint64 held = 0; // the operator's thread, ns
        std::string outcome;
        int requests = 0;
        if (fault.kind == Fault::File || fault.kind == Fault::TwoFiles) {
            const std::string bytes = InterfaceCamera::GetFile(path);
            outcome = InterfaceCamera::LastTransferOK && bytes == link.card->Contents(path)
                ? "whole"
                : "failed: " + InterfaceCamera::LastTransferError;
            if (fault.kind == Fault::TwoFiles) {
                const std::string second = InterfaceCamera::GetFile(other);
                outcome += InterfaceCamera::LastTransferOK && second == link.card->Contents(other)
                    ? ", whole"
                    : ", failed: " + InterfaceCamera::LastTransferError;
            }
            requests = link.sim->countOf("$PU:filedump,");
        } else if (fault.kind == Fault::Frame) {
            // Ticks 100 ms apart, as the view's timer makes them, until a
            // frame shows after the one the fault spoils.
            const int shown = view.okCount;
            while (view.okCount == shown && t.elapsed() < 180000) {
                cv::Mat frame;
                QElapsedTimer one;
                one.start();
                const LiveView::Outcome result = view.Exchange(settings, false, frame);
                held = std::max(held, one.nsecsElapsed());
                // s: the worker settles; w: the tick waited for late answers; b: busy.
                outcome += result == LiveView::Outcome::Ok         ? "OK "
                    : result == LiveView::Outcome::Settling        ? "s"
                    : result == LiveView::Outcome::Waited          ? "w "
                    : result == LiveView::Outcome::Busy            ? "b"
                                                                   : "KO ";
                if (view.okCount == shown)
                    idle(100);
            }
            requests = link.sim->countOf("$PU:framedump,");
        } else {
            std::vector<std::string> words { consoleFile, "127.0.0.1", std::to_string(link.port) };
            outcome = getfile_function(words) ? "whole" : "failed";
            held = t.nsecsElapsed();
            requests = link.sim->countOf("$PU:filedump,");
        }
        const double spent = seconds(t.nsecsElapsed());
        if (std::string(fault.name).find("no fault") != std::string::npos)
            baseline = spent;
        std::printf("%-58s %7.2f s, waits %6.2f s, requests %d, switch-offs %d, thread held %6.2f s: %s\n",
                    fault.name, spent, spent - baseline, requests, link.sim->countOf("$POWERPUset:0;"),
                    seconds(held), outcome.c_str());
        std::fflush(stdout);
        // Let the worker, a late answer and the line end before the next case.
        while (!g_Worker->Idle())
            idle(50);
        link.udp->WaitIdle(20000);
        link.sim->setPace(0);
        link.sim->clearRules();
        comm_wait_quiet(1000, 60000);
    }
    link.Close();
    PelTraceMgrShutdown::StopAll();
    return 0;
}
