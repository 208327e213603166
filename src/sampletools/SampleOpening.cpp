/*
 * Pre-fills a new sample from the hardware configuration and the table's last row, and answers two
 * questions about a sequence. Each function only reads its arguments and returns a value.
 */
#include "sampletools/SampleOpening.h"

#include "processing/NumberFormat.h"
#include "project/RAMCsv.h"

#include <QRegularExpression>

namespace {

QString HwValue(const SequenceHandler::ConfMap& hw, const char* name)
{
    const auto it = hw.find(QByteArray(name));
    return it == hw.end() ? QStringLiteral("???") : QString::fromUtf8(it->second);
}

} // namespace

SampleOpening::NewSample SampleOpening::ForNewSample(const SequenceHandler::ConfMap& hwConf,
                                                     const QString& cruiseAcronym, const RAMCsv& table)
{
    NewSample s;
    s.sampleName = cruiseAcronym.toLower() + QLatin1Char('_');
    s.cruise = cruiseAcronym;

    bool ok = false;
    // An Aa that does not read as a number gives 0. For example, "1500" becomes 0.0015 before
    // formatting.
    const double aa = HwValue(hwConf, "Aa").toDouble(&ok);
    // The configuration gives Aa in millionths.
    s.instrument << qMakePair(QByteArray("aa"), FormatGeneral(ok ? aa * 1e-6 : 0.0, 6))
                 << qMakePair(QByteArray("exp"), HwValue(hwConf, "Exp"))
                 << qMakePair(QByteArray("volimage"), HwValue(hwConf, "Image_volume"))
                 << qMakePair(QByteArray("pixelsize"), HwValue(hwConf, "Pixel_Size"));

    if (!table.rows.isEmpty()) {
        // The emptiness test above keeps the size minus one from wrapping to a huge unsigned
        // index.
        const uint32_t last = uint32_t(table.rows.size() - 1);
        s.fromLastRow = true;
        for (const char* column : { "cruise", "ship", "comment", "stationid", "argoid", "integrationtime",
                                    "sampletype", "constantdepth" })
            s.copied << qMakePair(QByteArray(column), table.GetValue(last, QString::fromLatin1(column)));
        s.latitude = TypedCoordinate(table.GetValue(last, QStringLiteral("latitude")));
        s.longitude = TypedCoordinate(table.GetValue(last, QStringLiteral("longitude")));
    }
    return s;
}

QString SampleOpening::TypedCoordinate(const QString& stored)
{
    static const QRegularExpression wholeDegrees(QStringLiteral("^[+-]?\\d{1,3}$"));
    // Only a bare signed integer of one to three digits changes: "-5" gives "-5.0", while "43.5"
    // stays as stored.
    return wholeDegrees.match(stored).hasMatch() ? stored + QStringLiteral(".0") : stored;
}

bool SampleOpening::SaveImagesForbidden(const SequenceHandler::ConfMap& acqConf)
{
    const auto it = acqConf.find(QByteArray("Save_images"));
    // A missing key leaves saving allowed, and the value is trimmed first, so " 3" counts.
    return it != acqConf.end() && it->second.trimmed().toInt() == 3;
}

bool SampleOpening::AllPressureMissing(const SequenceHandler& sequence)
{
    // A sequence with no records at all gives false.
    return !sequence.records.empty() && sequence.missingPressureCount == int(sequence.records.size());
}
