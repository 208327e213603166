// How many lines per second the log writer sustains to disk: records are
// posted as fast as one thread can, and the clock stops when the last line is
// in the file (through the dispatcher, with flushes and rotations).
// Usage: bench_log_writer [lines] [folder]
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrFileMulti.h"
#include "core/PelTraceMgrShutdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 500000;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX") : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    const QString path = tmp.filePath(QStringLiteral("DIZovo.log"));
    auto* dispatcher = new PelTraceMgrDispatcher();
    PelTraceMgrChannel channel(dispatcher);
    new PelTraceMgrFileMulti(dispatcher, path, 10, 10000, {});

    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < lines; ++n)
        channel.Trace("InterfaceCamera", PelTraceMgrLevel::Debug, "recv line %d: $PU:status,1,2,3,4.5;", n);
    const auto posted = std::chrono::steady_clock::now();
    PelTraceMgrShutdown::Flush();
    const auto written = std::chrono::steady_clock::now();

    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(tmp.path()).entryInfoList(QDir::Files))
        bytes += f.size();
    const double secs = std::chrono::duration<double>(written - start).count();
    std::printf("lines %d  bytes %lld  posted in %.3f s  written in %.3f s  %.0f lines/s  %.1f MB/s  (%s)\n", lines,
                static_cast<long long>(bytes), std::chrono::duration<double>(posted - start).count(), secs,
                lines / secs, bytes / secs / 1e6, qPrintable(tmp.path()));
    PelTraceMgrShutdown::StopAll();
    return 0;
}
