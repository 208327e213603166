// SequenceHandler::ReadDataFile on a sequence of 100 000 image lines, each
// listing 45 size classes. Prints the best of five reads.
#include "project/Project.h"
#include "project/SequenceHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>

// Writes one sequence's data file under a temporary project, then times five reads of it and
// prints the fastest.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir root;
    Project project;
    // SequenceHandler is expected to find the file under project.path + "/raw/" + name, which is
    // the layout written below.
    project.path = root.path();
    const QString name = "20210612-101500";
    QDir().mkpath(root.path() + "/raw/" + name);
    {
        QFile f(root.path() + "/raw/" + name + "/" + name + "_data.txt");
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray hw = "HW_CONF";
        for (int i = 0; i < 25; ++i)
            hw += ",v" + QByteArray::number(i);
        QByteArray acq = "ACQ_CONF";
        for (int i = 0; i < 21; ++i)
            acq += ",a" + QByteArray::number(i);
        // The header holds a HW_CONF row of 25 values and an ACQ_CONF row of 21, with CRLF line
        // endings like every line after it.
        f.write(hw + "\r\n" + acq + "\r\n");
        QByteArray line;
        for (int i = 0; i < 100000; ++i) {
            // The time field advances once every 10 lines. Lines whose index is a multiple of 10
            // get the flag 0:, and all others get 1:.
            line = "20210612-" + QByteArray::number(101500 + i / 10) + "-" + QByteArray::number(i) + ","
                + QByteArray::number(i * 0.01, 'f', 2) + ",12.5," + (i % 10 ? "1:" : "0:");
            for (int c = 0; c < 45; ++c)
                line += QByteArray::number(64 + c * 17) + "," + QByteArray::number((i + c) % 97) + ","
                    + QByteArray::number(100 + c * 0.5, 'f', 1) + ",0.25;";
            f.write(line + "\r\n");
        }
    }
    qint64 best = -1;
    size_t records = 0;
    for (int run = 0; run < 5; ++run) {
        // A new handler each run means no run reads records left by the one before.
        SequenceHandler h(name, &project);
        QElapsedTimer t;
        t.start();
        if (!h.ReadDataFile())
            return 1;
        const qint64 ms = t.elapsed();
        // best starts at -1, so the first run's time is taken as is, and the smallest time is kept
        // after that.
        best = best < 0 ? ms : std::min(best, ms);
        records = h.records.size();
    }
    std::printf("ReadDataFile: %zu lines of 45 classes in %lld ms (best of 5)\n", records, static_cast<long long>(best));
    return 0;
}
