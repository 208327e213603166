// One identification of the instrument against a simulator that answers at
// once, next to the floor the protocol sets: every exchange ends only after
// 100 ms of quiet on the line, plus the pauses the command sequence
// prescribes (50 ms between the two stop commands, 500 ms before reading the
// supply voltage).
#include "core/PelTraceMgrShutdown.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/comm.h"

#include "SimInstrument.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <vector>

namespace {

void runModel(sim::Model model, int runs)
{
    sim::SimInstrument instrument(model);
    if (!init_comm(instrument.devicePath(), 38400)) {
        std::fprintf(stderr, "cannot open %s\n", instrument.devicePath().c_str());
        return;
    }
    std::vector<double> times;
    std::size_t exchanges = 0;
    for (int i = 0; i < runs; ++i) {
        instrument.clearLog();
        const auto start = std::chrono::steady_clock::now();
        InterfaceCamera::ConnectSensor();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        // "$stop;;" and "$stop;" share one read.
        exchanges = std::size_t(instrument.commandCount()) - 1;
        if (InterfaceCamera::SensorSN.empty())
            std::fprintf(stderr, "run %d: instrument not identified\n", i);
    }
    close_comm();

    const double floorMs = double(exchanges) * 100.0 + 50.0 + 500.0;
    double sum = 0;
    for (double t : times)
        sum += t;
    const double mean = sum / double(times.size());
    std::printf("%s: %d identifications, %zu exchanges; mean %.1f ms, min %.1f ms, max %.1f ms; floor %.0f ms; "
                "mean/floor %.3f\n",
        model == sim::Model::LP ? "LP" : "HF", runs, exchanges, mean, *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), floorMs, mean / floorMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    runModel(sim::Model::LP, runs);
    runModel(sim::Model::HF, runs);
    PelTraceMgrShutdown::StopAll();
    return 0;
}
