#pragma once

#include <QSize>
#include <QString>

#include <opencv2/core.hpp>

// The camera settings one tick of the live view asks for, as the dialog's
// widgets give them, already held within their limits.
struct LiveSettings {
    double exposure = 1000; // microseconds
    int blackLevel = 0;     // 12-bit scale
    int gain = 0;           // tenths of a dB
    int preset = 0;         // transfer function, 0 = leave the camera's
    bool mire = false;
    bool save = false;
    bool light = false;
    bool lightCorrection = false;

    static constexpr double MinExposure = 13.78;
    // The exposure box's text as a number ("." decimal point); a text that
    // is no number counts as 0; at least MinExposure.
    static double ExposureFromText(const QString& text);
    // Black level 0..4095, gain 0..480, preset outside 0..7 taken as 0.
    LiveSettings Limited() const;
};

// What the live camera view keeps between frames and across openings of
// its dialog: the camera settings last sent, the frame counts, the last
// temperature and frame statistics. Knows no widget: the dialog reads its
// widgets into LiveSettings and shows what this computes.
class LiveView {
public:
    static constexpr int PresetCount = 8; // 0 to 7
    // "CURRENT", "LOG_1:1", ... as the information text names them.
    static QString PresetName(int index);
    // The command line that selects the preset's curve (none for 0).
    static const char* PresetLine(int index);

    // The dialog is shown again: the counts and the settings last sent are
    // forgotten, so the next tick sends its settings again.
    void Reset();

    enum class Outcome { Ok, Failed, Busy, Settling, Waited };
    // One tick's exchange, holding the instrument lock for all of it: the
    // changed image parameters (all of them after the unit was switched off),
    // a changed preset, the temperature, a frame. Busy: the worker holds the
    // instrument; nothing was sent. Settling: an answer the unit owes did not
    // come in time, and the worker settles it (it may restart the unit); no
    // frame is asked until it is done. Waited: the tick waited for late
    // answers of the unit, which came, and asked no frame. Ok and Failed
    // count the frame; a failed frame leaves the statistics.
    Outcome Exchange(const LiveSettings& settings, bool firstOfRun, cv::Mat& frame);
    // Whether the worker still settles what the unit owes for the view.
    static bool Settling();

    // Mean, standard deviation, minimum and maximum over every pixel.
    void ComputeImageStats(const cv::Mat& frame);
    // The largest size of the frame's aspect inside the label (sides cut to integers).
    static QSize FitInto(const cv::Size& frame, const QSize& label);
    // Both diagonals and the two centre lines, grey level 255, one pixel wide.
    static void DrawMire(cv::Mat& image);

    // The dialog's information text.
    QString InfoText() const;
    // The information text at its widest (the longest preset name, the
    // largest figures the settings allow, long counts and temperature): the
    // width the dialog gives its panel from the start.
    static QString WidestInfoText();
    // The seven settings a twin file records, as one text.
    QString TwinSignature(const LiveSettings& settings) const;

    double appliedExposure = -1.0;
    int appliedBlackLevel = -1;
    int appliedGain = -1;
    int appliedPreset = 0;
    int okCount = 0;
    int koCount = 0;
    QString temperature;
    double mean = 0;
    double stdDev = 0;
    double minLevel = 0;
    double maxLevel = 0;
    QString lastTwinSignature;

private:
    // The unit's switch-offs already answered by sending every setting again.
    int powerOffsSeen = 0;
    // The next tick sends every setting again.
    void ForgetAppliedSettings();
};
