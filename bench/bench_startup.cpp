// Start-up of the main window, from the entry of main to the first paint of
// the window and to the end of the start-up check, without an instrument and
// against the simulated instrument; next to it, one bare identification of
// the same simulator (the floor the start-up check stands on).
//
//   bench_startup none              no serial port configured
//   bench_startup sim [image.png]   the simulated instrument; saves a picture
//                                   of the window once the check has run
//
// Each run is one process, so that first-use costs (fonts, style) count.
// Settings and log files go to a temporary folder, never the operator's.
#include "SimInstrument.h"
#include "SimSequenceCard.h"

#include "core/PelTraceMgrShutdown.h"
#include "core/QMobelApplication.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/comm.h"
#include "mainwindow/MainWindow.h"
#include "project/CThWorker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& startClock)
        : clock(startClock)
    {
    }
    qint64 at = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && at < 0)
            at = clock.elapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock;
};
}

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    const bool withSim = argc > 1 && std::strcmp(argv[1], "sim") == 0;
    const char* picture = argc > 2 ? argv[2] : nullptr;

    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, sandbox.path());
    const QString pictureTarget = picture ? QFileInfo(QString::fromLocal8Bit(picture)).absoluteFilePath() : QString();
    QDir::setCurrent(sandbox.path());

    std::unique_ptr<sim::SimInstrument> instrument;
    if (withSim) {
        instrument = std::make_unique<sim::SimInstrument>(sim::Model::LP);
        // As the simulator started by hand: a camera with a pressure sensor.
        instrument->setHardwareValue("Pressure_sensor_ref", SimSequenceCard::PressureSensor);
    }

    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QMobelApplication app(argc, argv);
    app.setStyleSheet(QMobelApplication::StyleSheet());
    QCoreApplication::setOrganizationName(QStringLiteral("DIZOvo"));
    QCoreApplication::setApplicationName(QStringLiteral("DIZOvo"));
    {
        QSettings s;
        s.setValue(QStringLiteral("user_name"), QStringLiteral("Bench Operator"));
        s.setValue(QStringLiteral("user_email"), QStringLiteral("bench@example.org"));
        s.setValue(QStringLiteral("hidelogin"), QStringLiteral("Y"));
        if (instrument)
            s.setValue(QStringLiteral("serialport"), QString::fromStdString(instrument->devicePath()));
    }
    const qint64 appReady = clock.elapsed();

    FirstPaint paint(clock);
    qint64 startupDone = -1;
    {
        MainWindow w(nullptr);
        w.installEventFilter(&paint);
        w.show();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (paint.at >= 0 && w.StartupDone()) {
                startupDone = clock.elapsed();
                app.quit();
            }
        });
        poll.start(1);
        QTimer::singleShot(120000, &app, &QCoreApplication::quit);
        app.exec();
        if (!pictureTarget.isEmpty())
            w.grab().save(pictureTarget);
    }

    std::printf("%s: application object %lld ms, first paint %lld ms, start-up done %lld ms",
                withSim ? "simulated instrument" : "no instrument", appReady, paint.at, startupDone);
    if (instrument) {
        std::printf(" (%s %s)", InterfaceCamera::SensorSN.empty() ? "not identified" : "identified",
                    InterfaceCamera::SensorSN.c_str());
        // The floor: one identification on its own, the port already open.
        QElapsedTimer one;
        one.start();
        InterfaceCamera::ConnectSensor();
        std::printf("; one bare identification %lld ms", one.elapsed());
    }
    std::printf("\n");
    close_comm();
    CThWorker::Shutdown();
    PelTraceMgrShutdown::StopAll();
    return 0;
}
