/*
 * Builds the plot data of one sample without any widget. The sample is loaded twice into binned
 * profiles, once as is and once with useDataImages off, and the bin labels are ordered by depth or
 * by time. Each label then yields a total abundance, a mean grey level, a mean ESD and five coarse
 * class abundances. These feed the total chart's four series and the reduced chart's six; every
 * one is smoothed except the black abundance.
 */
#include "processing/SampleFigureData.h"

#include "processing/BinnedProfile.h"
#include "processing/MovingAverage.h"
#include "processing/NumberFormat.h"
#include "processing/ProcessingHelpers.h"
#include "project/Project.h"
#include "project/SampleHandler.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Window of the moving average, in images; secondText states the same 20.
const uint32_t kSmoothing = 20;

QStringList OrderedLabels(const BinnedProfile& profile, bool depthSample)
{
    // Depth labels need a numeric sort because text order puts "10" before "9".
    QStringList labels = profile.bins.keys(); // text order is time order for time labels
    if (depthSample)
        std::stable_sort(labels.begin(), labels.end(), NumericLessThan);
    return labels;
}

double Position(const QString& label, bool depthSample)
{
    // A depth of 12.5 gives -12.5, as FigureSeries::x expects.
    if (depthSample)
        return -double(label.toFloat());
    // Characters 0-9 are read as the date and those from 11 on as the time; the character between
    // them is skipped.
    const QDateTime t(QDate::fromString(label.left(10), QStringLiteral("yyyy-MM-dd")),
                      QTime::fromString(label.mid(11), QStringLiteral("HH:mm:ss")), Qt::UTC);
    return double(t.toSecsSinceEpoch());
}

// Adds the chosen kind over every class key present in the bin's counts.
double SumOver(const BinData& bin, int kind)
{
    double sum = 0;
    for (auto it = bin.counts.cbegin(); it != bin.counts.cend(); ++it)
        sum += bin.GetValue(it.key(), kind);
    return sum;
}

} // namespace

SampleFigureData SampleFigureData::Compute(const SampleHandler& sample)
{
    SampleFigureData fig;
    // Any sampletype other than "T", a missing one included, makes a depth sample.
    fig.depthSample = sample.getMetaDataIni().value(QStringLiteral("sampletype")) != QLatin1String("T");

    BinnedProfile data;
    data.Load(sample, LpmClassLimits7, false);
    BinnedProfile black;
    black.useDataImages = false;
    black.Load(sample, LpmClassLimits7, false);

    const QStringList dataLabels = OrderedLabels(data, fig.depthSample);
    const QStringList blackLabels = OrderedLabels(black, fig.depthSample);

    QVector<double> dataX, abundance, meanGrey, meanEsd;
    QVector<QVector<double>> coarse(6);
    for (const QString& label : dataLabels) {
        const BinData& bin = data.bins[label];
        dataX << Position(label, fig.depthSample);
        abundance << SumOver(bin, Abundance);
        // Bins with no count get 0, which keeps the division safe. Otherwise, an EsdSum of 3 with
        // n = 2 gives 1.5 × 1000 = 1500 µm.
        const double n = SumOver(bin, Count);
        meanGrey << (n > 0 ? SumOver(bin, GreySum) / n : 0);
        meanEsd << (n > 0 ? SumOver(bin, EsdSum) / n * 1000 : 0);
        // Series 0: below the first limit (outside every class); series k: class k-1.
        coarse[0] << bin.GetValue(int(LpmClassLimits7.size()), Abundance);
        // Only classes 0 to 4 are split out. Higher classes appear only in the total abundance.
        for (int k = 1; k < 6; ++k)
            coarse[k] << bin.GetValue(k - 1, Abundance);
    }
    QVector<double> blackX, blackAbundance;
    for (const QString& label : blackLabels) {
        blackX << Position(label, fig.depthSample);
        blackAbundance << SumOver(black.bins[label], Abundance);
    }

    fig.firstText = QStringLiteral("Project : ") + sample.project->folderName + QStringLiteral("\nSample : ")
        + sample.sampleId;
    fig.secondText = QStringLiteral("Start(UTC) : ") + data.firstTime + QStringLiteral("  End(UTC) : ") + data.lastTime
        + QStringLiteral("\n20 frames running averaged data");

    const QString micro = QString::fromUtf8("\xC2\xB5m");
    fig.total = {
        { QStringLiteral("Lpm Abundance (#/L)"), QColor(255, 0, 0), dataX, MovingAverage(abundance, kSmoothing) },
        { QStringLiteral("Lpm Black Abundance (#/L)"), QColor(0, 0, 0), blackX, blackAbundance },
        { QStringLiteral("Mean Grey Level (8bits)"), QColor(0, 0, 255), dataX, MovingAverage(meanGrey, kSmoothing) },
        { QStringLiteral("Mean ESD (") + micro + QLatin1Char(')'), QColor(0, 255, 0), dataX,
          MovingAverage(meanEsd, kSmoothing) },
    };
    const QColor colours[6] = { QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 255, 0),
                                QColor(0, 255, 255), QColor(255, 0, 255), QColor(0, 0, 0) };
    const auto micrometres = [](double mm) { return FormatGeneral(mm * 1000); };
    for (int k = 0; k < 6; ++k) {
        // With a first limit of 0.1 mm the name would read "LPM Abundance <100µm". Each later name
        // pairs limits k-1 and k.
        const QString name = k == 0
            ? QStringLiteral("LPM Abundance <%1").arg(micrometres(LpmClassLimits7[0])) + micro
            : QStringLiteral("LPM Abundance %1-%2").arg(micrometres(LpmClassLimits7[size_t(k) - 1]),
                                                        micrometres(LpmClassLimits7[size_t(k)])) + micro;
        fig.reduced.append({ name, colours[k], dataX, MovingAverage(coarse[k], kSmoothing) });
    }
    return fig;
}
