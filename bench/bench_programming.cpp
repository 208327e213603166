// Programming a CTD configuration through the form, "Program sensor" to the
// closing box, against a simulator that answers at once, next to the floor
// the protocol sets: every exchange ends only after 100 ms of quiet.
#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrShutdown.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/comm.h"
#include "instrument/ParamMgtProgramming.h"
#include "programming/FParamCtd.h"
#include "project/Project.h"

#include "SimInstrument.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <vector>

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

    std::vector<double> times;
    int exchanges = 0;
    for (int i = 0; i < runs; ++i) {
        FParamCtd::Show();
        auto* program = FParamCtd::s_Instance->findChild<QPushButton*>("btProgSensor");
        instrument.clearLog();
        const auto start = std::chrono::steady_clock::now();
        program->click();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        exchanges = instrument.commandCount();
        if (FParamCtd::s_Instance->isVisible())
            std::fprintf(stderr, "run %d: programming failed\n", i);
    }
    // The share of the project's archive (files written, zipped and checked).
    const auto archiveStart = std::chrono::steady_clock::now();
    ParamMgt::ArchiveSensorConfig();
    const std::chrono::duration<double, std::milli> archive = std::chrono::steady_clock::now() - archiveStart;
    close_comm();

    const double floorMs = exchanges * 100.0;
    double sum = 0;
    for (double t : times)
        sum += t;
    const double mean = sum / double(times.size());
    std::printf("CTD programming: %d runs, %d exchanges; mean %.1f ms, min %.1f ms, max %.1f ms; floor %.0f ms; "
                "mean/floor %.3f; of which the project's archive %.1f ms\n",
                runs, exchanges, mean, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), floorMs, mean / floorMs, archive.count());
    PelTraceMgrShutdown::StopAll();
    return 0;
}
