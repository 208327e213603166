// The live camera view against the simulated instrument at the link's pace
// (100 Mbit/s): frames per second next to the tick's floor, the longest
// time the GUI thread stays blocked, and the cost of saving one frame.
// Usage: bench_livecamera [frames]
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "core/PelTraceMgrShutdown.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "mainwindow/DlgLiveCamera.h"
#include "mainwindow/LiveFrameSaver.h"
#include "project/Project.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    // Settings and files of its own, never the operator's.
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
    QDir::setCurrent(dir.path());

    SimulatedLink link;
    if (!link.Open()) {
        std::fprintf(stderr, "cannot open the simulator's UDP socket or serial device\n");
        return 1;
    }
    pu_power(true);
    g_Project = new Project(nullptr);
    const QString project = dir.path() + QStringLiteral("/zem6_sn0042_2024_bench");
    QDir().mkpath(project + QStringLiteral("/config"));
    QDir().mkpath(project + QStringLiteral("/livecamera"));
    g_Project->Load(project, true);

    DlgLiveCamera::Show();
    DlgLiveCamera* dlg = g_DlgLiveCamera;

    // The GUI thread's longest stall: the longest gap between two turns of
    // its event loop while the view runs.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last > 0)
            longest = std::max(longest, now - last);
        last = now;
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (dlg->ImagesDisplayed() >= frames + 1)
            app.quit();
    });
    done.start(5);
    heartbeat.start(0);

    dlg->StartStopLive(1); // the first frame (the link is asked for) is not counted
    const qint64 firstAt = clock.nsecsElapsed();
    last = 0;
    app.exec();
    const double seconds = double(clock.nsecsElapsed() - firstAt) / 1e9;
    dlg->StartStopLive(0);
    heartbeat.stop();

    // Floor of one tick: temperature (100 ms of quiet after the answer), the
    // frame at the link's pace, the frame's serial answer (100 ms of quiet),
    // the 100 ms timer.
    const double frameBits = double(int64_t(SimUdpCard::FrameRows) * SimUdpCard::FrameColumns) * 8.0;
    const double floorSeconds = 0.1 + frameBits / double(SimUdpServer::LinkRate) + 0.1 + 0.1;
    const double fps = frames / seconds;
    std::printf("live frames: %d in %.2f s = %.3f frames/s (%.0f ms a frame); floor %.0f ms = %.3f frames/s; "
                "ratio %.3f; KO %d\n",
                frames, seconds, fps, 1000.0 / fps, floorSeconds * 1000.0, 1.0 / floorSeconds,
                (1.0 / floorSeconds) / fps, dlg->View().koCount);
    std::printf("longest GUI stall while running: %.0f ms\n", double(longest) / 1e6);

    // One Manual save of a full frame as the camera gives it.
    const std::string bytes = SimUdpCard::Generate(SimUdpServer::FrameName(1), int64_t(SimUdpCard::FrameRows) * SimUdpCard::FrameColumns);
    std::vector<double> costs;
    LiveView view;
    for (int i = 0; i < 5; ++i) {
        cv::Mat frame(SimUdpCard::FrameRows, SimUdpCard::FrameColumns, CV_8UC1);
        std::copy(bytes.begin(), bytes.end(), frame.data);
        LiveSaveRequest r;
        r.baseName = QStringLiteral("livecamera#");
        r.extension = QStringLiteral("png");
        r.runFolder = LiveFrameSaver::RunFolder(project, QStringLiteral("bench"));
        r.projectPath = project;
        QElapsedTimer t;
        t.start();
        QString error;
        if (!LiveFrameSaver::Save(frame, r, view, &error))
            std::printf("save failed: %s\n", qPrintable(error));
        costs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(costs.begin(), costs.end());
    std::printf("one Manual PNG save of a 2464 x 2056 frame: median %.0f ms (min %.0f, max %.0f)\n",
                costs[costs.size() / 2], costs.front(), costs.back());

    dlg->hide();
    close_comm();
    PelTraceMgrShutdown::StopAll();
    return 0;
}
