// Programming through the forms, "Program sensor" to the closing box,
// against a simulator that answers at once, next to the floor the protocol
// sets: every exchange ends only after 100 ms of quiet. Two figures: a CTD
// configuration (one slot), and a TIME configuration of 128 time programs
// over ten slots.
#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrShutdown.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgtProgramming.h"
#include "instrument/comm.h"
#include "programming/FParamCtd.h"
#include "programming/FParamTime.h"
#include "project/Project.h"

#include "SimInstrument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times `program` (which clicks "Program sensor") `runs` times and prints
// the figures next to the floor of the exchanges the simulator received.
void Measure(const char* what, int runs, sim::SimInstrument& instrument, const std::function<bool()>& program,
             double extraMs = 0)
{
    std::vector<double> times;
    int exchanges = 0;
    for (int i = 0; i < runs; ++i) {
        instrument.clearLog();
        const auto start = Clock::now();
        if (!program())
            std::fprintf(stderr, "%s, run %d: programming failed\n", what, i);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        exchanges = instrument.commandCount();
    }
    // The share of the project's archive (files written, zipped and checked).
    const auto archiveStart = Clock::now();
    ParamMgt::ArchiveSensorConfig();
    const double archive = std::chrono::duration<double, std::milli>(Clock::now() - archiveStart).count();

    const double floorMs = exchanges * 100.0 + extraMs;
    double sum = 0;
    for (double t : times)
        sum += t;
    const double mean = sum / double(times.size());
    std::printf("%s: %d runs, %d exchanges; mean %.1f ms, min %.1f ms, max %.1f ms; floor %.0f ms; mean/floor %.3f; "
                "of which the project's archive %.1f ms\n",
                what, runs, exchanges, mean, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), floorMs, mean / floorMs, archive);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QDir().mkpath("templates");
    for (const QString& name : QDir(ZEM_DATA_DIR "/templates").entryList(QDir::Files))
        QFile::copy(ZEM_DATA_DIR "/templates/" + name, "templates/" + name);
    MessageBoxSeam::SetHandler([](const MessageBoxSeam::Request&) { return QMessageBox::Ok; });

    sim::SimInstrument instrument;
    if (!init_comm(instrument.devicePath(), 38400) || !InterfaceCamera::ConnectSensor()) {
        std::fprintf(stderr, "no simulated instrument\n");
        return 1;
    }
    g_Project = new Project(nullptr);
    const QString project = work.path() + "/zem6_sn" + QString::fromStdString(InterfaceCamera::SensorSN) + "_2024_bench";
    QDir().mkpath(project + "/config");
    g_Project->Load(project, true);

    Measure("CTD", runs, instrument, [] {
        FParamCtd::Show();
        FParamCtd::s_Instance->findChild<QPushButton*>("btProgSensor")->click();
        return !FParamCtd::s_Instance->isVisible();
    });

    // 128 time programs over ten configurations.
    QByteArray timetable;
    for (int i = 0; i < 128; ++i)
        timetable += QStringLiteral("* * %1 * %2 %3 ACQ_TIME_%4 30\n")
                         .arg(i % 31 + 1)
                         .arg(i % 24)
                         .arg(i % 2)
                         .arg(i % 10)
                         .toLatin1();
    const int timeRuns = std::max(1, runs / 2);
    Measure("TIME, 128 time programs", timeRuns, instrument, [&] {
        QFile f(project + "/config/timetable.txt");
        if (!f.open(QIODevice::WriteOnly) || f.write(timetable) != timetable.size())
            return false;
        f.close();
        bool done = false;
        // The form runs its own loop: press "Program sensor" inside it.
        QTimer::singleShot(0, [&] {
            FParamTime::s_Instance->findChild<QPushButton*>("btProgSensor")->click();
            done = !FParamTime::s_Instance->isVisible();
            FParamTime::s_Instance->close();
        });
        FParamTime::Show();
        return done;
    });
    close_comm();
    PelTraceMgrShutdown::StopAll();
    return 0;
}
