/*
 * Builds per-bin, per-size-class totals from one sample's particle table. Load keeps object
 * records of the chosen image kind with a valid key time and labels each image by depth layer,
 * clock hour, or its own time or pressure. AddImage adds volume, image and coordinate to that bin;
 * AddParticlesTo adds each area class under the size class of its ESD. bins grows across calls:
 * Load resets only firstTime and lastTime.
 */
#include "processing/BinnedProfile.h"

#include "core/PelTraceMgrDispatcher.h"
#include "processing/NumberFormat.h"
#include "project/SampleHandler.h"
#include "project/SequenceHandler.h"

#include <cmath>

const std::vector<double> LpmClassLimits {
    0.001, 0.00126, 0.00159, 0.002, 0.00252, 0.00317, 0.004, 0.00504, 0.00635, 0.008,
    0.0101, 0.0127, 0.016, 0.0202, 0.0254, 0.032, 0.0403, 0.0508, 0.064, 0.0806,
    0.102, 0.128, 0.161, 0.203, 0.256, 0.323, 0.406, 0.512, 0.645, 0.813,
    1.02, 1.29, 1.63, 2.05, 2.58, 3.25, 4.1, 5.16, 6.5, 8.19,
    10.3, 13, 16.4, 20.6, 26, 100000000,
};

const std::vector<double> LpmClassLimits7 { 0.064, 0.128, 0.256, 0.512, 1.02, 2.05, 100000000 };

namespace {

// Reads n decimal digits as a number, or -1 at the first non-digit, which KeyTime turns into an
// invalid time.
int Digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

} // namespace

QDateTime BinnedProfile::KeyTime(const QByteArray& key)
{
    // Read as UTC from its parts: a local-time parse would shift or refuse
    // the hour a summer-time change skips.
    if (key.size() < 15 || key.at(8) != '-')
        return QDateTime();
    // The size check above keeps bytes 0 to 14 in range.
    const char* p = key.constData();
    const QDate date(Digits(p, 4), Digits(p + 4, 2), Digits(p + 6, 2));
    const int h = Digits(p + 9, 2), m = Digits(p + 11, 2), s = Digits(p + 13, 2);
    if (!date.isValid() || h < 0 || m < 0 || s < 0 || !QTime::isValid(h, m, s))
        return QDateTime();
    return QDateTime(date, QTime(h, m, s), Qt::UTC);
}

QString BinnedProfile::DepthKey(double depth) const
{
    // Negative depths fall in the first layer; the label is the layer's middle, e.g. binSize 5 and
    // depth 12.3 give n 2 and 2.5 + 10 = 12.5.
    const double d = depth < 0 ? 0 : depth;
    const double n = std::trunc(d / binSize);
    return FormatGeneral(binSize * 0.5 + n * binSize);
}

QString BinnedProfile::TimeKey(const QDateTime& time)
{
    // The literal 30:00 replaces minutes and seconds, so 14:05:10 and 14:59:59 UTC share the label
    // of 14:30:00.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:30:00"));
}

int BinnedProfile::ClassIndex(double esd, const std::vector<double>& classLimits)
{
    // An ESD in [limit i, limit i+1) gives i; below the first limit or at the last, n. With
    // LpmClassLimits7, 0.3 gives 2 and 0.01 gives 7.
    const int n = int(classLimits.size());
    if (n == 1)
        return 1;
    for (int i = 0; i + 1 < n; ++i) {
        if (classLimits[size_t(i)] <= esd && esd < classLimits[size_t(i) + 1])
            return i;
    }
    return n;
}

double BinnedProfile::Esd(int areaPixels, double aa, double exponent)
{
    // Diameter of the circle whose area is aa times the pixel area raised to exponent.
    return 2.0 * std::sqrt(aa * std::pow(double(areaPixels), exponent) / M_PI);
}

void BinnedProfile::AddImage(const QString& label, double imageVolume, double coordinate)
{
    // operator[] creates an empty bin for a new label; timeSum over imageCount gives the bin's
    // mean coordinate.
    BinData& bin = bins[label];
    bin.volume += imageVolume;
    bin.imageCount += 1;
    bin.timeSum += coordinate;
}

void BinnedProfile::AddParticles(const QString& label, double esd, int count, double meanGrey,
                                 const std::vector<double>& classLimits)
{
    AddParticlesTo(bins[label], esd, count, meanGrey, classLimits);
}

void BinnedProfile::AddParticlesTo(BinData& bin, double esd, int count, double meanGrey,
                                   const std::vector<double>& classLimits)
{
    const int c = ClassIndex(esd, classLimits);
    // Sums are weighted by count: the sphere volume of the ESD, the ESD and the grey value each
    // once per object.
    const double radius = esd / 2.0;
    bin.counts[c] += count;
    bin.biovolumes[c] += 4.0 / 3.0 * M_PI * radius * radius * radius * count;
    bin.esdSums[c] += esd * count;
    bin.greySums[c] += count * meanGrey;
}

void BinnedProfile::Load(const SampleHandler& sample, const std::vector<double>& classLimits, bool binned)
{
    const QMap<QString, QString> meta = sample.getMetaDataIni();
    const double aa = meta.value(QStringLiteral("aa")).toDouble() * 0.000001;
    const double exponent = meta.value(QStringLiteral("exp")).toDouble();
    const double imageVolume = meta.value(QStringLiteral("image_volume")).toDouble();
    const bool timeSample = meta.value(QStringLiteral("sampletype")) == QLatin1String("T");
    const QByteArray table = sample.getParticuleCSVContent();

    firstTime.clear();
    lastTime.clear();
    const char wanted = useDataImages ? '1' : '0';
    int withoutPressure = 0;
    // Classes already converted to ESD, by area: the same areas recur on every image.
    QMap<int, double> esdOfArea;

    int start = 0;
    for (int lf = table.indexOf('\n'); lf >= 0; start = lf + 1, lf = table.indexOf('\n', start)) {
        SequenceHandler::stDataRaw rec;
        // Lines that do not parse, are not 'O' records or carry the other image flag are skipped.
        if (!rec.InitFromString(table.mid(start, lf - start).trimmed()) || rec.kind != 'O' || rec.flag != wanted)
            continue;
        const QDateTime time = KeyTime(rec.key);
        if (!time.isValid())
            continue;
        // Depth samples need the pressure for their label; time samples keep such images, their
        // pressure going into timeSum.
        if (!timeSample && std::isnan(rec.pressure)) {
            ++withoutPressure;
            continue;
        }
        const QString imageText = QString::fromLatin1(rec.key.left(15));
        if (firstTime.isEmpty())
            firstTime = imageText;
        lastTime = imageText;

        QString label;
        double coordinate;
        if (timeSample) {
            label = binned ? TimeKey(time) : time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            coordinate = rec.pressure;
        } else {
            label = binned ? DepthKey(rec.pressure) : FormatGeneral(rec.pressure);
            coordinate = double(time.toSecsSinceEpoch());
        }
        AddImage(label, imageVolume, coordinate);
        BinData& bin = bins[label];
        const QMap<int, SequenceHandler::stDataClass> classes = rec.GetClasses();
        for (auto it = classes.cbegin(); it != classes.cend(); ++it) {
            // aa and exponent are fixed for the sample, so each area's ESD is computed once per
            // Load.
            auto esd = esdOfArea.find(it.key());
            if (esd == esdOfArea.end())
                esd = esdOfArea.insert(it.key(), Esd(it.key(), aa, exponent));
            AddParticlesTo(bin, esd.value(), it.value().count, it.value().value3, classLimits);
        }
    }
    if (withoutPressure > 0)
        PelTraceMgrDispatcher::Instance()->Trace(
            PelTraceMgrLevel::Debug, QStringLiteral("BinnedProfile"),
            QStringLiteral("%1 images of sample %2 have no pressure: left out of the depth bins")
                .arg(withoutPressure).arg(sample.sampleId));
}
