// "Images" (SampleDataProcessor::ProcessImages) on one thread and on one
// thread per core, side by side in one run, on one synthetic sample: 20
// camera frames of 2464 x 2056 with about 120 particles each among small
// specks. Prints the milliseconds per frame of each and their ratio, and
// checks that both runs wrote the same entries (names, order, bytes).
// Usage: bench_processimages [rounds] [threads]   (defaults 3 and 0: one per
// core the process may run on, as the program does)
// Run it under taskset to give it 2 or 4 cores.
#include "processing/SampleDataProcessor.h"
#include "core/VerifiedZip.h"

#include "BenchSample.h"
#include "ProjectSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <sched.h>
#include <sys/resource.h>
#include <vector>

namespace {
constexpr int kFrames = 20;

QByteArray makeFrame(std::mt19937& rng)
{
    // Never above the threshold of 3.
    std::vector<uchar> png;
    cv::imencode(".png", DrawBenchFrame(rng, 3), png);
    return QByteArray(reinterpret_cast<const char*>(png.data()), int(png.size()));
}

// A project whose sample "bench" covers the frames of one sequence.
bool makeProject(const QString& dir)
{
    const QString seq = "20210612-101500";
    for (const char* sub : { "/config", "/meta", "/raw/20210612-101500" })
        QDir().mkpath(dir + sub);
    QByteArray data = "HW_CONF,ZEM6LP0042,0,ACQ_SUP,0,LU0007,1,150,250,,999,30436,2000,2,192.168.0.128,0,100,3,3,"
                      "5380.1,1,73,0.65,20210505,202106141200,ops@example.org\n"
                      "ACQ_CONF,ACQ_SUP,1,1,10,1,0,0,1,0,100,0,1000,1,0,10,0,1000,0,40,ops@example.org,0\n";
    std::mt19937 rng(12345);
    QList<VerifiedZip::Entry> entries;
    for (int i = 0; i < kFrames; ++i) {
        const QByteArray key = QByteArray("20210612-1015") + QByteArray::number(10 + i) + "-000";
        data += key + ",12.5,3.5,1:64,3,120.5,0.25;81,1,98,0.1;\n";
        entries.append({ "img/" + QString::fromLatin1(key) + ".png", makeFrame(rng) });
    }
    QFile dataFile(dir + "/raw/" + seq + "/" + seq + "_data.txt");
    if (!dataFile.open(QIODevice::WriteOnly) || dataFile.write(data) != data.size())
        return false;
    dataFile.close();
    QString error;
    if (!VerifiedZip::Write(dir + "/raw/" + seq + "/images.zip", entries, &error)) {
        std::printf("%s\n", qPrintable(error));
        return false;
    }
    return WriteBenchSample(dir, seq, kFrames);
}

// Every entry's name and bytes, in order; the object table without its
// process date and time (columns 80 and 81), which follow the clock.
QList<QPair<QString, QByteArray>> entriesOf(const QString& path)
{
    QList<QPair<QString, QByteArray>> out;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return out;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        f.open(QIODevice::ReadOnly);
        const QString name = zip.getCurrentFileName();
        QByteArray bytes = f.readAll();
        if (name.startsWith("vindrel_"))
            bytes = ProjectSnapshot::WithoutRunTime(bytes);
        out.append({ name, bytes });
    }
    return out;
}

// Pure arithmetic on one thread, then on n at once: the wall-time ratio is
// what the machine gives n threads at this moment (1 on idle cores; more
// when other work or the host takes the cores). ratio / n is the best
// "several / one" that any program could show now.
double spinRatio(int n)
{
    auto spin = [] {
        volatile unsigned long x = 0;
        for (unsigned long i = 0; i < 300000000UL; ++i)
            x = x + i;
    };
    QElapsedTimer t;
    t.start();
    spin();
    const double one = t.nsecsElapsed();
    t.restart();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back(spin);
    for (std::thread& th : threads)
        th.join();
    return t.nsecsElapsed() / one;
}

double cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Run {
    double bestMs = 1e100;
    double bestCpuMs = 1e100; // CPU time of all threads: what load does not stretch
    QList<QPair<QString, QByteArray>> entries;
};

bool runOnce(const QString& dir, int threads, Run& run)
{
    SampleDataProcessor processor(dir, "bench");
    processor.threads = threads;
    QElapsedTimer t;
    t.start();
    const double cpu = cpuMs();
    if (!processor.ProcessImages())
        return false;
    run.bestMs = std::min(run.bestMs, t.nsecsElapsed() / 1e6);
    run.bestCpuMs = std::min(run.bestCpuMs, cpuMs() - cpu);
    run.entries = entriesOf(processor.imagesZipPath);
    return true;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int many = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof(cores), &cores);
    const int pool = many > 0 ? many : CPU_COUNT(&cores);

    QTemporaryDir root;
    const QString dir = root.path() + "/zem6_sn000042lp_2021_bench";
    if (!makeProject(dir))
        return 1;
    std::printf("%d frames of 2464 x 2056; %d cores to run on (Qt's ideal thread count %d), OpenCV threads %d; "
                "best of %d rounds\n",
                kFrames, CPU_COUNT(&cores), QThread::idealThreadCount(), cv::getNumThreads(), rounds);

    const double spin = spinRatio(pool);
    std::printf("machine now: %d threads of arithmetic take %.2fx the time of one: best possible ratio %.3f\n", pool,
                spin, spin / pool);

    // OpenCV's own threads as the library starts, then none beside the pool's,
    // as the program sets them at start-up; the two runs of a round alternate
    // so that load changes hit both.
    const int cvDefault = cv::getNumThreads();
    for (const int cvThreads : { cvDefault, 1 }) {
        cv::setNumThreads(cvThreads);
        Run one, several;
        for (int r = 0; r < rounds; ++r)
            if (!runOnce(dir, 1, one) || !runOnce(dir, many, several)) {
                std::printf("ProcessImages failed\n");
                return 1;
            }
        const bool same = one.entries == several.entries && !one.entries.isEmpty();
        std::printf("OpenCV threads %2d: 1 thread %7.1f ms/frame | %d threads %7.1f ms/frame | ratio %.3f | %d entries, %s\n",
                    cv::getNumThreads(), one.bestMs / kFrames, pool, several.bestMs / kFrames, several.bestMs / one.bestMs,
                    int(one.entries.size()), same ? "same entries and table" : "ENTRIES DIFFER");
        std::printf("                   CPU of all threads: 1 thread %7.1f ms/frame | %d threads %7.1f ms/frame\n",
                    one.bestCpuMs / kFrames, pool, several.bestCpuMs / kFrames);
        if (!same)
            return 1;
    }
    const double after = spinRatio(pool);
    std::printf("machine after: %d threads of arithmetic take %.2fx the time of one: best possible ratio %.3f\n", pool,
                after, after / pool);
    return 0;
}
