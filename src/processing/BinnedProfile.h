#pragma once

#include "processing/BinData.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <vector>

class SampleHandler;

// Size-class limits in mm of equivalent spherical diameter; class i runs
// from entry i (included) to entry i+1 (excluded). 45 classes from 1 µm,
// the last open-ended.
extern const std::vector<double> LpmClassLimits;
// The six coarse classes of the sample plots.
extern const std::vector<double> LpmClassLimits7;

// One processed sample binned by 5 m depth layers, by clock hours, or by
// image, with totals per bin and size class.
class BinnedProfile {
public:
    BinnedProfile() = default;

    // Adds the sample's images (data images, or black ones with
    // useDataImages false). Throws what the sample reader throws. Images
    // whose key holds no valid time, and images of a depth sample without
    // pressure, go in no bin.
    void Load(const SampleHandler& sample, const std::vector<double>& classLimits, bool binned);

    QString DepthKey(double depth) const;
    static QString TimeKey(const QDateTime& time);
    static int ClassIndex(double esd, const std::vector<double>& classLimits);
    static double Esd(int areaPixels, double aa, double exponent);

    void AddImage(const QString& label, double imageVolume, double coordinate);
    void AddParticles(const QString& label, double esd, int count, double meanGrey,
                      const std::vector<double>& classLimits);

    // The time of an image key "yyyyMMdd-HHmmss..." in UTC; invalid when
    // the key does not start with such a time.
    static QDateTime KeyTime(const QByteArray& key);

    double binSize = 5.0;
    bool useDataImages = true;
    QMap<QString, BinData> bins;
    QString firstTime;
    QString lastTime;

private:
    static void AddParticlesTo(BinData& bin, double esd, int count, double meanGrey,
                               const std::vector<double>& classLimits);
};
