// Traces from several threads up to its last statement, then exits the way
// the application does. Used by the tracing tests to check that no line is
// lost and that the process ends cleanly.
// Usage: trace_exit_helper <log file> <threads> <traces per thread>
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrFileMulti.h"
#include "core/PelTraceMgrShutdown.h"
#include "core/QMobelApplication.h"

#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const QString logName = QString::fromLocal8Bit(argv[1]);
    const int threads = atoi(argv[2]);
    const int perThread = atoi(argv[3]);
    QMobelApplication app(argc, argv);
    new PelTraceMgrFileMulti(PelTraceMgrChannel::Default()->GetDispatcher(), logName, 10, 10000, {});
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([t, perThread] {
            for (int n = 0; n < perThread; ++n)
                PelTraceMgrChannel::Default()->Trace("helper", PelTraceMgrLevel::Information, "T%d %d", t, n);
        });
    for (auto& p : posters)
        p.join();
    PelTraceMgrChannel::Default()->Trace("helper", PelTraceMgrLevel::Information, "last line");
    PelTraceMgrShutdown::StopAll();
    return 0;
}
