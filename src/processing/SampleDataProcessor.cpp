/*
 * Builds the particle archive of a sample. The constructor loads its own copy of the project,
 * finds the sample's row, and prepares the vindata folder and the archive paths. ProcessData then
 * reads the sample's sequence file and keeps the records from the first image cell to the last. It
 * writes them as particules.csv, beside a metadata.ini holding the sequence configuration and the
 * sample row. Every failure goes through Fail, which keeps the reason in error and traces it. The
 * checks run in a fixed order, from the id to the image range, and the first one that fails is the
 * one reported.
 */
#include "processing/SampleDataProcessor.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "processing/NumberFormat.h"
#include "project/SequenceHandler.h"
#include "core/VerifiedZip.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const QString kModule = QStringLiteral("SampleDataProcessor");

void Trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}

void AppendConf(QByteArray& out, const SequenceHandler::ConfMap& map)
{
    for (const auto& [name, value] : map)
        out += name + '=' + value + "\r\n";
}

} // namespace

SampleDataProcessor::SampleDataProcessor(const QString& projectPath, const QString& id)
    : project(nullptr), sampleId(id)
{
    project.Load(projectPath, true);
    sampleRow = project.meta.Locate(QStringLiteral("profileid"), id);
    const QString exportDir = projectPath + QStringLiteral("/vindata");
    const QString sampleDir = SafePath::Join(exportDir, id, &refusedId);
    // A refused id returns before any folder is made and leaves both zip paths empty. An empty
    // reason from Join is replaced, so refusedId is never empty here, and that blocks every later
    // operation.
    if (sampleDir.isEmpty()) {
        if (refusedId.isEmpty())
            refusedId = QStringLiteral("not a plain name");
        return;
    }
    refusedId.clear();
    // Made only below the project it loaded: a project folder removed since
    // the task was queued is not made again.
    if (!project.path.isEmpty()) {
        QDir(project.path).mkdir(QStringLiteral("vindata"));
        QDir(project.path + QStringLiteral("/vindata")).mkdir(id);
    }
    // %2 appears twice, so an id "s1" gives vindata/s1/s1_Particule.zip.
    particuleZipPath = QStringLiteral("%1/vindata/%2/%2_Particule.zip").arg(projectPath, id);
    imagesZipPath = QStringLiteral("%1/vindata/%2/%2_Images.zip").arg(projectPath, id);
}

// Empty when the table lacks the column or the row the cell (never the
// table's error text).
QString SampleDataProcessor::Cell(const QString& column) const
{
    const RAMCsv& table = project.meta;
    const auto it = table.columnIndex.constFind(column);
    // sampleRow is -1 when Locate found nothing, and a short row gives empty text for its missing
    // cells.
    if (it == table.columnIndex.constEnd() || sampleRow < 0 || sampleRow >= table.rows.size())
        return QString();
    const QStringList& cells = table.rows[sampleRow];
    return int(*it) < cells.size() ? cells[int(*it)] : QString();
}

bool SampleDataProcessor::Fail(const char* operation, const QString& why)
{
    error = why;
    Trace(PelTraceMgrLevel::Error, QStringLiteral("SampleDataProcessor::%1 %2").arg(QLatin1String(operation), why));
    return false;
}

bool SampleDataProcessor::ImageRange(const SequenceHandler& seq, int& first, int& last) const
{
    const int n = int(seq.records.size());
    first = Cell(QStringLiteral("firstimage")).toInt();
    last = Cell(QStringLiteral("endimg")).toInt();
    // A first image outside 0..n-1 falls back to 0. The last image must lie in 1..n-1, so a
    // missing endimg cell, read as 0, fails. With 100 records, first 120 and last 99 give the
    // range 0..99.
    if (first < 0 || first >= n)
        first = 0;
    return last > 0 && last < n;
}

int SampleDataProcessor::GetMinPixelArea(double sizeMicrometres, double aa, double exp)
{
    const double radius = sizeMicrometres * 0.5;
    // The area of a circle of the given diameter is divided by aa and raised to 1/exp. For 100
    // micrometres with aa 1 and exp 1: 3.14159 x 50 x 50 rounds to 7854 pixels. A non-finite
    // result, as with aa 0, gives 0, and results beyond the int range are clamped.
    const double area = M_PI * radius * radius / aa;
    const double pixels = std::round(std::pow(area, 1.0 / exp));
    if (!std::isfinite(pixels))
        return 0;
    if (pixels >= double(INT_MAX))
        return INT_MAX;
    if (pixels <= double(INT_MIN))
        return INT_MIN;
    return int(pixels);
}

bool SampleDataProcessor::ProcessData()
{
    Trace(PelTraceMgrLevel::Information, QStringLiteral("Start processing particules for sample %1").arg(sampleId));
    QElapsedTimer timer;
    timer.start();

    error.clear();
    if (!refusedId.isEmpty())
        return Fail("ProcessData", QStringLiteral("sample id: %1").arg(refusedId));
    if (sampleRow < 0)
        return Fail("ProcessData", QStringLiteral("Sample not found : %1").arg(sampleId));
    const QString sequence = Cell(QStringLiteral("filename"));
    QString refused;
    // The sequence name is checked as a plain name below raw/ before SequenceHandler uses it. Only
    // a refusal matters here; the joined path is dropped.
    if (SafePath::Join(project.path + QStringLiteral("/raw"), sequence, &refused).isEmpty())
        return Fail("ProcessData", QStringLiteral("sequence name: %1").arg(refused));
    SequenceHandler seq(sequence, &project);
    if (!seq.ReadDataFile())
        return Fail("ProcessData", QStringLiteral("unable to load sequence file : %1").arg(sequence));

    int first = 0;
    int last = 0;
    if (!ImageRange(seq, first, last))
        return Fail("ProcessData", QStringLiteral("Invalid first/last value %1->%2:").arg(first).arg(last));

    // An empty constantdepth cell reads as "nan". A sample is a time sample only with sampletype
    // "T" and a constant depth other than nan, and only then does a record's NaN pressure become
    // that depth text.
    QByteArray constantDepth = Cell(QStringLiteral("constantdepth")).toLatin1().toLower();
    if (constantDepth.isEmpty())
        constantDepth = "nan";
    const bool timeSample = constantDepth != "nan"
        && Cell(QStringLiteral("sampletype")) == QLatin1String("T");

    // Room for the whole text at once (a number takes at most 16 bytes): the
    // megabytes of a long sample are copied once, not regrown.
    qint64 room = seq.hwConfLine.size() + seq.acqConfLine.size() + 3;
    for (int i = first; i <= last; ++i) {
        const SequenceHandler::stDataRaw& r = seq.records[size_t(i)];
        // For each record this reserves the key and data bytes, the longer of the depth text and
        // 16 bytes for the pressure, 16 bytes for value2, and 6 bytes for the three commas, the
        // flag, the colon and the newline.
        room += r.key.size() + r.data.size() + std::max(constantDepth.size(), 16) + 16 + 6;
    }
    QByteArray csv;
    // QByteArray sizes are int, so the reservation is capped at INT_MAX.
    csv.reserve(int(std::min<qint64>(room, INT_MAX)));
    csv += seq.hwConfLine + "\n\n" + seq.acqConfLine + '\n';
    for (int i = first; i <= last; ++i) {
        const SequenceHandler::stDataRaw& r = seq.records[size_t(i)];
        csv += r.key;
        csv += ',';
        if (timeSample && std::isnan(r.pressure))
            csv += constantDepth;
        else
            AppendGeneralLatin1(csv, r.pressure);
        csv += ',';
        AppendGeneralLatin1(csv, r.value2);
        csv += ',';
        // A line that ended at its third comma has no flag: it stays so.
        if (r.flag) {
            csv += r.flag;
            csv += ':';
            csv += r.data;
        }
        csv += '\n';
    }

    // metadata.ini ends its lines with CRLF, while particules.csv ends them with LF.
    QByteArray ini = "[HW_CONF]\r\n";
    AppendConf(ini, seq.GetHwConf());
    ini += "\r\n[ACQ_CONF]\r\n";
    AppendConf(ini, seq.GetAcqConf());
    ini += "\r\n[sample_metadata]\r\n";
    // The calibration reaches the readers from [HW_CONF] only.
    static const QStringList calibration { QStringLiteral("volimage"), QStringLiteral("pixelsize"),
                                           QStringLiteral("aa"), QStringLiteral("exp") };
    // Every column of the sample table except the four calibration ones is copied from the sample
    // row as name=value.
    for (const QString& column : project.meta.header) {
        if (!calibration.contains(column))
            ini += column.toLatin1() + '=' + Cell(column).toLatin1() + "\r\n";
    }

    QString why;
    // Both entries are written in one call. On failure the archive's reason becomes error, and the
    // former archive stays as it was.
    if (!VerifiedZip::Write(particuleZipPath,
                            { { QStringLiteral("particules.csv"), csv }, { QStringLiteral("metadata.ini"), ini } },
                            &why, true))
        return Fail("ProcessData", why);
    Trace(PelTraceMgrLevel::Information,
          QStringLiteral("Processed particules of %1 in %2ms").arg(sampleId).arg(timer.elapsed()));
    return true;
}
