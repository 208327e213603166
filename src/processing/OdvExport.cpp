/*
 * Writes the ODV spreadsheet export of binned particle profiles: a comment header naming the
 * creator from the user settings, a column line built from the LPM class limits, then one data
 * line per bin of each sample. Every export goes through WriteReplacing, which writes into a
 * private file beside the target, hands it to the given writer and renames it over the target only
 * when the write, the close and the rename all succeed. The writer calls OdvWriteHeader first,
 * because that call opens the file unbuffered; then it calls OdvWriteSample for one sample or
 * OdvWriteProject for every sample. All bytes pass through Put, so a refused write throws with its
 * reason and ends the export.
 */
#include "processing/OdvExport.h"

#include "core/FileSync.h"
#include "core/FileWrite.h"
#include "core/SafePath.h"
#include "core/WriteAside.h"
#include "processing/BinnedProfile.h"
#include "processing/NumberFormat.h"
#include "processing/ProcessingHelpers.h"
#include "project/Project.h"
#include "project/SampleHandler.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Significant digits of the abundance and biovolume cells; depth and volume keep the default six.
const int kOdvPrecision = 15;

// Every write failure throws this one message shape; the handler in WriteReplacing later replaces
// the aside file's name in it with the target path.
[[noreturn]] void WriteFailed(const QFile& file, const QString& why)
{
    throw std::runtime_error(
        QStringLiteral("Unable to write ODV file %1: %2").arg(file.fileName(), why).toLatin1().toStdString());
}

// The file is open unbuffered: a full disk fails this very call, with its reason.
void Put(QFile& file, const QByteArray& bytes)
{
    QString why;
    // FileWrite::All gives its reason in why; a false return becomes a throw, so a partial write
    // ends the export instead of going on.
    if (!FileWrite::All(file, bytes, &why))
        WriteFailed(file, why);
}

// A text field never shifts the columns: separators and line breaks become blanks.
QByteArray Field(const QString& text)
{
    // The conversion to Latin-1 happens first, so the replacement below works on single bytes.
    QByteArray bytes = text.toLatin1();
    for (char& c : bytes) {
        if (c == ';' || c == '\r' || c == '\n')
            c = ' ';
    }
    return bytes;
}

// "1-1.26 µm" ... "20.6-26 mm", ">26 mm".
QStringList ClassRanges()
{
    // One range per adjacent pair of limits, so n limits give n-1 ranges, one per class column.
    QStringList ranges;
    const QString micro = QString::fromUtf8("\xC2\xB5m");
    for (size_t i = 0; i + 1 < LpmClassLimits.size(); ++i) {
        const double low = LpmClassLimits[i];
        const double high = LpmClassLimits[i + 1];
        // The last pair shows only its lower limit after '>'. A pair whose upper limit is below 1
        // mm has both ends scaled by 1000 and shown in micrometres: limits 0.5 and 0.63 would give
        // "500-630" with the micrometre unit.
        if (i + 2 == LpmClassLimits.size())
            ranges << QStringLiteral(">%1 mm").arg(FormatGeneral(low));
        else if (high < 1)
            ranges << QStringLiteral("%1-%2 ").arg(FormatGeneral(low * 1000), FormatGeneral(high * 1000)) + micro;
        else
            ranges << QStringLiteral("%1-%2 mm").arg(FormatGeneral(low), FormatGeneral(high));
    }
    return ranges;
}

// The column line has eleven metadata columns, depth as the primary variable and the sampled
// volume, then one abundance column per class range, then one biovolume column per range, all
// joined by ';'. OdvWriteSample writes its cells in this same order and count.
QByteArray ColumnLine()
{
    QStringList columns {
        QStringLiteral("Cruise:METAVAR:TEXT:40"), QStringLiteral("Site:METAVAR:TEXT:20"),
        QStringLiteral("Station:METAVAR:TEXT:20"), QStringLiteral("DataOwner:METAVAR:TEXT:20"),
        QStringLiteral("Rawfilename:METAVAR:TEXT:20"), QStringLiteral("Instrument:METAVAR:TEXT:10"),
        QStringLiteral("SN:METAVAR:TEXT:10"), QStringLiteral("CTDrosettefilename:METAVAR:TEXT:40"),
        QStringLiteral("yyyy-mm-dd hh:mm:METAVAR:TEXT:40"), QStringLiteral("Latitude [degrees_north]:METAVAR:DOUBLE"),
        QStringLiteral("Longitude [degrees_east]:METAVAR:DOUBLE"), QStringLiteral("Depth [m]:PRIMARYVAR:DOUBLE"),
        QStringLiteral("Sampled volume [L]"),
    };
    const QStringList ranges = ClassRanges();
    for (const QString& r : ranges)
        columns << QStringLiteral("LPM (%1) [# l-1]").arg(r);
    for (const QString& r : ranges)
        columns << QStringLiteral("LPM biovolume (%1) [mm3 l-1]").arg(r);
    return columns.join(QLatin1Char(';')).toLatin1();
}

// Writes an export beside path and renames it over path only when whole: a
// sample that cannot be read or a full disk leaves the former export as it
// was and no part of the new one. The texts name path, not the file aside.
void WriteReplacing(const QString& path, const std::function<void(QFile&)>& write)
{
    QString aside;
    const WriteAside::Claim claim(path);
    {
        // The temporary file only reserves a unique name beside path. Auto-removal is turned off,
        // and the handle closes when the block ends, so OdvOpenFile can then reopen that name.
        QTemporaryFile t(WriteAside::FileTemplate(path));
        if (!t.open())
            throw std::runtime_error((QStringLiteral("Unable to create ODV file ") + path).toLatin1().toStdString());
        t.setAutoRemove(false);
        aside = t.fileName();
    }
    QFile file;
    try {
        OdvOpenFile(file, aside);
        write(file);
        file.close();
        // The error state is read after close, so that a failure that shows up only on closing
        // still stops the rename.
        if (file.error() != QFileDevice::NoError)
            WriteFailed(file, file.errorString());
        // The file aside was private to its writer; the export is not.
        QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                  | QFile::ReadGroup | QFile::ReadOther);
        QString why;
        // The rename is the only step that touches path, so any failure before it leaves the
        // former export as it was.
        if (!FileSync::Rename(aside, path, &why))
            throw std::runtime_error(
                QStringLiteral("Unable to write ODV file %1: %2").arg(path, why).toLatin1().toStdString());
    } catch (const std::runtime_error& e) {
        // On failure the aside file is closed and removed, and the message is rewritten to name
        // path instead of the aside file.
        file.close();
        QFile::remove(aside);
        throw std::runtime_error(QString::fromLatin1(e.what()).replace(aside, path).toLatin1().toStdString());
    } catch (...) {
        // Any other exception gets the same cleanup and is rethrown unchanged.
        file.close();
        QFile::remove(aside);
        throw;
    }
}

} // namespace

void OdvOpenFile(QFile& file, const QString& path)
{
    // QFile::setFileName must not be called on an open file, so an open file is closed first.
    if (file.isOpen())
        file.close();
    file.setFileName(path);
}

void OdvWriteHeader(QFile& file)
{
    // Unbuffered: each Put reaches the file system, which says why it fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw std::runtime_error((QStringLiteral("Unable to create ODV file ") + file.fileName()).toLatin1().toStdString());
    // The creator's name and email come from the application settings. An unset key gives an empty
    // text, so the creator then reads " ()".
    QSettings settings;
    const QString name = settings.value(QStringLiteral("user_name")).toString();
    const QString email = settings.value(QStringLiteral("user_email")).toString();
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QByteArray header = "//<Creator>" + Field(name) + " (" + Field(email) + ")</Creator>\n";
    header += "//<CreateTime>" + now.toLatin1() + "</CreateTime>\n";
    header += "//<DataField>Ocean</DataField>\n";
    header += "//<DataType>Profiles</DataType>\n";
    header += "//<Method>Particle abundance and volume from the Zemograph. The Zemoscope is designed for the "
              "quantification of particles and of large zooplankton in the water column. Light reflected by "
              "undisturbed target objects forms a dark-field image.</Method>\n";
    // The column line follows the header after a CRLF, and each data line opens with its own CRLF,
    // so the file ends without a line break.
    header += "\r\n" + ColumnLine();
    Put(file, header);
}

void OdvWriteSample(QFile& file, const SampleHandler& sample)
{
    const QMap<QString, QString> meta = sample.getMetaDataIni();
    // Without cruise info the owner cell is "()".
    const std::unique_ptr<QSettings> cruise = sample.project->GetCruiseInfo();
    const QString owner = cruise ? cruise->value(QStringLiteral("do_name")).toString() + QLatin1Char('(')
            + cruise->value(QStringLiteral("do_email")).toString() + QLatin1Char(')')
                                 : QStringLiteral("()");
    const auto m = [&](const char* key) { return meta.value(QLatin1String(key)); };
    const QString instrument = sample.project->isZem5 ? QStringLiteral("ZEM5") : QStringLiteral("ZEM6");
    const bool timeSample = m("sampletype") == QLatin1String("T");

    BinnedProfile profile;
    profile.Load(sample, LpmClassLimits, true);
    // Map keys come in text order, which sorts depth labels wrongly ("10" before "5"). Depth
    // labels are therefore re-sorted by number, and equal values keep their text order.
    QStringList labels = profile.bins.keys(); // text order: time order of hour labels
    if (!timeSample)
        std::stable_sort(labels.begin(), labels.end(), NumericLessThan);

    QByteArray out;
    bool first = true;
    for (const QString& label : labels) {
        const BinData& bin = profile.bins[label];
        QString binTime;
        double depth;
        if (timeSample) {
            binTime = label;
            depth = bin.imageCount ? bin.timeSum / bin.imageCount : 0;
        } else {
            depth = double(label.toFloat());
            // The mean epoch second of the bin is written, in UTC, only when the bin has images
            // and a positive time sum; otherwise the time cell stays empty.
            if (bin.timeSum > 0 && bin.imageCount != 0)
                binTime = QDateTime::fromSecsSinceEpoch(qint64(bin.timeSum / bin.imageCount), Qt::UTC)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        // Only the first bin line of a sample carries its metadata. Later lines leave those cells
        // empty but still fill the time cell.
        if (first) {
            const QList<QByteArray> fields {
                Field(m("cruise")), Field(m("stationid")), Field(m("profileid")), Field(owner),
                Field(m("filename")), Field(instrument), Field(m("camera_ref")), Field(m("ctdrosettefilename")),
                Field(binTime), Field(StoredPositionToDecimal(m("latitude"))),
                Field(StoredPositionToDecimal(m("longitude"))),
            };
            out += "\r\n";
            for (const QByteArray& f : fields)
                out += f + ';';
            first = false;
        } else {
            // Eight empty cells, the time, then two more empty cells: the same eleven cells as the
            // first line, so depth stays in its column.
            out += "\r\n;;;;;;;;" + Field(binTime) + ";;;";
        }
        out += FormatGeneralLatin1(depth) + ';' + FormatGeneralLatin1(bin.volume);
        // c runs over the class ranges, one fewer than the limits, which matches the count of
        // abundance and biovolume columns in ColumnLine.
        for (int c = 0; c + 1 < int(LpmClassLimits.size()); ++c)
            out += ';' + FormatGeneralLatin1(bin.GetValue(c, Abundance), kOdvPrecision);
        for (int c = 0; c + 1 < int(LpmClassLimits.size()); ++c)
            out += ';' + FormatGeneralLatin1(bin.GetValue(c, Biovolume), kOdvPrecision);
    }
    // The lines of the whole sample are built in memory and written with one Put.
    Put(file, out);
}

void OdvWriteProject(QFile& file, Project& project)
{
    for (int row = 0; row < project.meta.rows.size(); ++row) {
        const QString id = project.meta.GetValue(uint32_t(row), QStringLiteral("profileid"));
        // A row without a particle archive is skipped. A sample that throws ends the loop, and the
        // exception passes up to WriteReplacing.
        if (project.ParticuleZipExists(id))
            OdvWriteSample(file, SampleHandler(id, &project));
    }
}

void OdvExportSampleFile(Project& project, const QString& sampleId)
{
    const SampleHandler sample(sampleId, &project);
    QString refused;
    // SafePath::Join returns empty for an id that is not a plain name, with the reason in refused,
    // and that reason becomes the exception text.
    const QString path = SafePath::Join(project.GetResultsDir().path(), sampleId + QStringLiteral("_odv.txt"), &refused);
    if (path.isEmpty())
        throw std::runtime_error(refused.toLatin1().toStdString());
    // The lambda captures sample by reference, which holds because WriteReplacing calls it before
    // this function returns.
    WriteReplacing(path, [&](QFile& file) {
        OdvWriteHeader(file);
        OdvWriteSample(file, sample);
    });
}

void OdvExportProjectFile(Project& project, const QString& path)
{
    // The given path is used as it is, with no SafePath check.
    WriteReplacing(path, [&](QFile& file) {
        OdvWriteHeader(file);
        OdvWriteProject(file, project);
    });
}
