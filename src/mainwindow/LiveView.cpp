#include "mainwindow/LiveView.h"

#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "project/CThWorker.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {
struct Preset {
    const char* name;
    const char* line;
};

// The curves the camera knows, sent exactly as they stand.
const Preset kPresets[LiveView::PresetCount] = {
    { "CURRENT", nullptr },
    { "LOG_1:1", "$PU:transferfunc,0,2031616,4128768,8323360,16712256,33489760,67044480,134153632,268371648;" },
    { "LOG_1:2", "$PU:transferfunc,0,4129024,8323328,16712224,33489728,67044448,134153600,201262464,268371328;" },
    { "LINEAR_1:16", "$PU:transferfunc,0,33489920,67044352,100598784,134153216,167707648,201262080,234816512,268370944;" },
    { "LINEAR_1:8", "$PU:transferfunc,0,16712448,33489664,50266880,67044096,83821312,100598528,117375744,134152960;" },
    { "LINEAR_1:4", "$PU:transferfunc,0,8323584,16712192,25100800,33489408,41878016,50266624,58655232,67043840;" },
    { "LINEAR_1:2", "$PU:transferfunc,0,4129024,8323328,12517632,16711936,20906240,25100544,29294848,33489152;" },
    { "LINEAR_1:1", "$PU:transferfunc,0,2031616,4128768,6225920,8323072,10420224,12517376,14614528,16711680;" },
};
}

double LiveSettings::ExposureFromText(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // QString::toDouble is locale-free
    return std::max(ok ? value : 0.0, MinExposure);
}

LiveSettings LiveSettings::Limited() const
{
    LiveSettings s = *this;
    s.exposure = std::max(s.exposure, MinExposure);
    s.blackLevel = std::clamp(s.blackLevel, 0, 4095);
    s.gain = std::clamp(s.gain, 0, 480);
    if (s.preset < 0 || s.preset >= LiveView::PresetCount)
        s.preset = 0;
    return s;
}

QString LiveView::PresetName(int index)
{
    return QString::fromLatin1(kPresets[index >= 0 && index < PresetCount ? index : 0].name);
}

const char* LiveView::PresetLine(int index)
{
    return index > 0 && index < PresetCount ? kPresets[index].line : nullptr;
}

namespace {
const QString kSettleTask = QStringLiteral("settleunit");
const QString kSettleId = QStringLiteral("live view");
}

void LiveView::Reset()
{
    okCount = 0;
    koCount = 0;
    ForgetAppliedSettings();
    powerOffsSeen = pu_power_off_count();
}

bool LiveView::Settling()
{
    return g_Worker && g_Worker->IsTaskPending(kSettleTask, kSettleId);
}

void LiveView::ForgetAppliedSettings()
{
    appliedBlackLevel = -1;
    appliedGain = -1;
    appliedExposure = -1.0;
    appliedPreset = 0;
}

LiveView::Outcome LiveView::Exchange(const LiveSettings& settings, bool firstOfRun, cv::Mat& frame)
{
    // The worker settles what the unit owes, and may restart it meanwhile:
    // nothing is asked of the instrument until it is done.
    if (Settling())
        return Outcome::Settling;
    // One exchange at a time: a download of the worker would share the line
    // and the socket. The GUI thread only tries.
    InstrumentLock lock(InstrumentLock::Mode::Try);
    if (!lock) {
        ++koCount;
        return Outcome::Busy;
    }
    // Switched off since the last tick (by a download, the console or this
    // view's own settling), the camera has its own settings again: all of
    // them go before the next frame.
    if (pu_power_off_count() != powerOffsSeen) {
        powerOffsSeen = pu_power_off_count();
        ForgetAppliedSettings();
    }
    if (settings.exposure != appliedExposure || settings.blackLevel != appliedBlackLevel
        || settings.gain != appliedGain) {
        appliedExposure = settings.exposure;
        appliedBlackLevel = settings.blackLevel;
        appliedGain = settings.gain;
        InterfaceCamera::SetImageParams(appliedBlackLevel, appliedGain, appliedExposure);
    }
    // Preset 0 keeps whatever curve the camera has.
    if (settings.preset != 0 && settings.preset != appliedPreset) {
        appliedPreset = settings.preset;
        send_message("%s", PresetLine(appliedPreset));
    }
    temperature = InterfaceCamera::ReadTemperature();
    const std::string result = InterfaceCamera::GetLiveImage(frame, settings.light ? 1 : 0,
                                                             settings.lightCorrection ? 1 : 0, appliedExposure, firstOfRun);
    // An answer the unit owes did not come in time: the worker waits for it,
    // or restarts the unit, however long that takes, and the view goes on
    // once it is done. The operator's thread never waits for a restart.
    if (result == InterfaceCamera::LiveNeedsSettling) {
        if (g_Worker && !Settling())
            g_Worker->QueueTask(QString(), kSettleId, kSettleTask);
        return Outcome::Settling;
    }
    // This tick waited for what the unit owed, which came: the next asks a frame.
    if (result == InterfaceCamera::LiveWaitedForLateAnswers)
        return Outcome::Waited;
    if (result != "OK" || frame.rows < 1 || frame.cols < 1) {
        ++koCount;
        return Outcome::Failed;
    }
    ++okCount;
    return Outcome::Ok;
}

void LiveView::ComputeImageStats(const cv::Mat& frame)
{
    cv::Scalar m, sd;
    cv::meanStdDev(frame, m, sd);
    cv::minMaxLoc(frame, &minLevel, &maxLevel);
    mean = m[0];
    stdDev = sd[0];
}

QSize LiveView::FitInto(const cv::Size& frame, const QSize& label)
{
    const float aspect = float(frame.width) / float(frame.height);
    const int w = label.width(), h = label.height();
    if (float(w) < float(h) * aspect)
        return QSize(w, int(float(w) / aspect));
    return QSize(int(float(h) * aspect), h);
}

void LiveView::DrawMire(cv::Mat& image)
{
    const int c = image.cols, r = image.rows;
    const cv::Scalar white(255);
    cv::line(image, cv::Point(0, 0), cv::Point(c - 1, r - 1), white, 1, cv::LINE_8);
    cv::line(image, cv::Point(0, r - 1), cv::Point(c - 1, 0), white, 1, cv::LINE_8);
    // One fractional bit: the centre lines keep their half pixel.
    cv::line(image, cv::Point(0, r - 1), cv::Point(2 * (c - 1), r - 1), white, 1, cv::LINE_8, 1);
    cv::line(image, cv::Point(c - 1, 0), cv::Point(c - 1, 2 * (r - 1)), white, 1, cv::LINE_8, 1);
}

QString LiveView::InfoText() const
{
    // asprintf formats numbers the C way ("." decimal point) whatever the locale.
    return QString::asprintf("Acquisition Parameters\nExposure time = %.2f microseconds \n", appliedExposure)
        + QString::asprintf("Gain = %.1f dB \nBlack level = %d (12 bits)\nTransfert Fct : %s\n", appliedGain * 0.1,
                            appliedBlackLevel, PresetName(appliedPreset).toLatin1().constData())
        + QStringLiteral("Image OK=%1 , KO=%2  , Temperature=%3 \n").arg(okCount).arg(koCount).arg(temperature)
        + QString::asprintf("Mean level=%.2f   Std dev=%.2f   Min=%3.0f   Max=%3.0f \n", mean, stdDev, minLevel,
                            maxLevel);
}

QString LiveView::WidestInfoText()
{
    LiveView widest;
    widest.appliedExposure = 9999999.99;
    widest.appliedGain = 480;
    widest.appliedBlackLevel = 4095;
    for (int i = 0; i < PresetCount; ++i) {
        if (PresetName(i).size() > PresetName(widest.appliedPreset).size())
            widest.appliedPreset = i;
    }
    widest.okCount = 9999999;
    widest.koCount = 9999999;
    widest.temperature = QStringLiteral("-88.88");
    widest.mean = 255;
    widest.stdDev = 127.5;
    widest.minLevel = 255;
    widest.maxLevel = 255;
    return widest.InfoText();
}

QString LiveView::TwinSignature(const LiveSettings& settings) const
{
    return QString::asprintf("%g/%d/%d/%d/%d/%d/%d", appliedExposure, appliedBlackLevel, appliedGain, appliedPreset,
                             settings.mire ? 1 : 0, settings.light ? 1 : 0, settings.lightCorrection ? 1 : 0);
}
