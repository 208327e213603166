// What one trace costs its caller while 4 threads trace at once and a log
// writer is subscribed: median and 99th percentile per call, for the
// printf-style channel entry and the QString entry. Then one thread traces
// far faster than the writer writes, with a trace list on the GUI thread as
// in the program: the peak memory stays bounded by the dispatcher's bound,
// and every line reaches the file.
// Usage: bench_trace_cost [traces per thread] [flood traces]
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrFileMulti.h"
#include "core/PelTraceMgrListView.h"
#include "core/PelTraceMgrShutdown.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

template <typename TraceFn>
std::vector<double> measure(int threads, int perThread, TraceFn trace)
{
    std::vector<std::vector<double>> perThreadNs(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            auto& out = perThreadNs[t];
            out.reserve(perThread);
            for (int n = 0; n < perThread; ++n) {
                const auto start = Clock::now();
                trace(t, n);
                out.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
            }
        });
    for (auto& w : workers)
        w.join();
    std::vector<double> all;
    for (auto& v : perThreadNs)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    return all;
}

// A figure of /proc/self/status, in MB.
long statusMB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key))) / 1024;
    }
    return -1;
}

void report(const char* what, const std::vector<double>& ns)
{
    auto at = [&](double q) { return ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))] / 1000.0; };
    std::printf("%-28s calls %7zu  median %6.2f us  p90 %6.2f us  p99 %6.2f us  max %8.1f us\n", what, ns.size(),
                at(0.5), at(0.9), at(0.99), ns.back() / 1000.0);
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int perThread = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int flood = argc > 2 ? std::atoi(argv[2]) : 3000000;
    const int threads = 4;
    QTemporaryDir dir;
    auto* channel = PelTraceMgrChannel::Default();
    new PelTraceMgrFileMulti(channel->GetDispatcher(), dir.filePath(QStringLiteral("bench.log")), 10, 10000, {});

    // Warm-up as long as a measure: the first run grows the heap, and the
    // page faults of that growth would fall on whichever entry came first.
    measure(threads, perThread, [&](int t, int n) { channel->Trace("Bench", PelTraceMgrLevel::Debug, "warm %d %d", t, n); });
    PelTraceMgrShutdown::Flush();

    report("printf channel Trace", measure(threads, perThread, [&](int t, int n) {
               channel->Trace("InterfaceCamera", PelTraceMgrLevel::Information, "thread %d sent line %d: $status;", t, n);
           }));
    PelTraceMgrShutdown::Flush();

    const QString module = QStringLiteral("InterfaceCamera");
    report("QString dispatcher Trace", measure(threads, perThread, [&](int t, int n) {
               channel->GetDispatcher()->Trace(PelTraceMgrLevel::Information, module,
                                               QStringLiteral("thread %1 sent line %2: $status;").arg(t).arg(n));
           }));
    PelTraceMgrShutdown::Flush();

    QWidget host;
    PelTraceMgrListView list(channel->GetDispatcher(), &host, &host);
    host.show();
    const long before = statusMB("VmRSS:");
    const auto start = Clock::now();
    std::atomic<bool> traced{false};
    std::thread flooder([&] {
        for (int n = 0; n < flood; ++n)
            channel->Trace("InterfaceCamera", PelTraceMgrLevel::Information, "flood line %d: $status;", n);
        traced = true;
    });
    // The GUI thread goes on with its event loop meanwhile.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (traced)
            app.quit();
    });
    poll.start(50);
    app.exec();
    flooder.join();
    const double tracedS = std::chrono::duration<double>(Clock::now() - start).count();
    PelTraceMgrShutdown::Flush();
    QCoreApplication::processEvents();
    const double writtenS = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("flood of %d lines, bound %lld records: traced in %.1f s, written in %.1f s (%.0f lines/s); "
                "resident %ld MB before, peak %ld MB\n",
                flood, static_cast<long long>(channel->GetDispatcher()->MaxQueued()), tracedS, writtenS,
                flood / writtenS, before, statusMB("VmHWM:"));
    PelTraceMgrShutdown::StopAll();
    return 0;
}
