// How long the serial operations hold their thread on a faulty line: a silent
// instrument on a quiet line, on a line carrying a NUL byte every 2 ms, and on
// a line that never goes quiet ("$noise:12,34;\n" every 20 ms). A noisy line
// should cost what a quiet one does; a babbling one at most one answer's cut.
//
//   bench_linefaults [cut-ms]    (default 60000, the program's own cut)
//
// On a loaded machine the simulated line itself can stall past 100 ms (the
// simulator's thread or the kernel's pseudo-terminal work waits for a CPU),
// and the babbling line then goes quiet by accident: an answer ends that was
// not cut. Such a run is measured again (at most 5 times); "retries" counts
// them. Where it may, the program runs at a real-time priority to make them rare.
#include "core/PelTraceMgrShutdown.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/comm.h"
#include "instrument/modes.h"

#include "SimInstrument.h"

#include <QCoreApplication>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

int g_cuts = 0;
int g_answers = 0;

enum class Line { Silent, NulNoise, Babbling };

struct Operation {
    const char* name;
    std::function<void()> run;
};

double measure(Line line, const Operation& op)
{
    sim::SimInstrument instrument(sim::Model::LP);
    instrument.addRule(sim::SimRule("").silence());
    if (line == Line::NulNoise)
        instrument.startNulNoise(2);
    else if (line == Line::Babbling)
        instrument.startBabbling(20);
    if (!init_comm(instrument.devicePath(), 38400)) {
        std::fprintf(stderr, "cannot open %s\n", instrument.devicePath().c_str());
        return -1;
    }
    // Supervisor mode's banner gives the model the power commands need.
    sensor_model = "LP";
    const auto start = std::chrono::steady_clock::now();
    op.run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    close_comm();
    return took.count();
}

} // namespace

int main(int argc, char** argv)
{
    // Threads started from here on (the simulator's) inherit the policy.
    sched_param priority{};
    priority.sched_priority = 1;
    const bool realTime = sched_setscheduler(0, SCHED_RR, &priority) == 0;
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc > 1)
        comm_answer_cut_ms = std::max(100, std::atoi(argv[1]));
    comm_log_cb = [](const std::string& text) {
        if (text.rfind("The line never went quiet", 0) == 0)
            ++g_cuts;
    };
    comm_recv_cb = [](const std::string& answer) {
        if (!answer.empty())
            ++g_answers;
    };

    const std::vector<Operation> operations = {
        {"one get_message(1)", [] { read_answer(1); }},
        {"su_mode", [] { su_mode(true); }},
        {"ConnectSensor", [] { InterfaceCamera::ConnectSensor(); }},
        {"pu_ethlink", [] { pu_ethlink(true); }},
    };
    std::printf("answer cut %d ms, %s\n", comm_answer_cut_ms, realTime ? "real-time priority" : "normal priority");
    std::printf("%-20s %10s %12s %8s %18s %5s %8s\n", "operation", "silent s", "NUL 2 ms s", "NUL/sil",
        "babbling 20 ms s", "cuts", "retries");
    for (const Operation& op : operations) {
        const double silent = measure(Line::Silent, op);
        const double noisy = measure(Line::NulNoise, op);
        double babbling = 0;
        int retries = -1;
        do {
            g_cuts = g_answers = 0;
            babbling = measure(Line::Babbling, op);
            ++retries;
        } while (g_answers != g_cuts && retries < 4);
        std::printf("%-20s %10.2f %12.2f %8.3f %18.2f %5d %8d\n", op.name, silent, noisy, noisy / silent, babbling,
            g_cuts, retries);
        std::fflush(stdout);
    }
    PelTraceMgrShutdown::StopAll();
    return 0;
}
