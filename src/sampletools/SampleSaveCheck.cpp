/*
 * Validates a sample editor save and queries the header table about image ranges. Errors walks the
 * fields in the map's byte order and applies the name, separator, number, required and coordinate
 * rules column by column. It then checks name uniqueness against the table, the typed image range
 * against the record count, and the pressure and lit images of the chosen records.
 * FindOverlappingSample and LastProcessedImage scan every table row with the same filename. The
 * only state is the static regular expressions, built on first use.
 */
#include "sampletools/SampleSaveCheck.h"

#include "project/RAMCsv.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// This is the text an unset numeric field holds: it passes the number test but still counts as
// missing for a required integration time.
const QString kNan = QStringLiteral("nan");

bool IsOptional(const QByteArray& column)
{
    // Optional columns get only the ';' test and may stay empty.
    return column == "ctdrosettefilename" || column == "comment" || column == "argoid" || column == "stationid"
        || column == "ship";
}

// Decimal degrees as the decimal fields show them. A whole degree comes out
// of the conversion as its integer part alone ("43", "0"), and is a position
// like any other.
const QRegularExpression& CoordinateForm()
{
    // Three anchored forms are accepted: degrees, the degree sign and two space-separated groups
    // of one or two digits; decimal degrees; or a whole degree.
    static const QRegularExpression re(QStringLiteral(
        "(^[+-]?\\d{1,3}\\x{00B0}\\d{1,2} \\d{1,2}$)|(^[+-]?\\d{1,3}\\.\\d+$)|(^[+-]?\\d{1,3}$)"));
    return re;
}

// Letters, figures and '_' only: the name becomes a folder of the project.
const QRegularExpression& SampleNameForm()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re;
}

unsigned StoredImage(const QString& text)
{
    bool ok = false;
    // Stored image numbers are read as unsigned, so a negative or non-numeric stored value counts
    // as 0.
    const unsigned v = text.toUInt(&ok);
    return ok ? v : 0;
}

} // namespace

int SampleSaveCheck::ImageNumber(const QString& text)
{
    bool ok = false;
    // The base is fixed at 10, so "010" reads as 10.
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

bool SampleSaveCheck::IsNumber(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v);
}

QStringList SampleSaveCheck::Errors(const Input& input, const RAMCsv& table,
                                    const std::vector<SequenceHandler::stDataRaw>& records)
{
    QStringList errors;
    for (const auto& [column, value] : input.fields) {
        const QString name = QString::fromLatin1(column);
        // The sample name gets only its own two checks and skips the rest, including the ';' test,
        // which its pattern already excludes.
        if (column == "profileid") {
            if (!SampleNameForm().match(value).hasMatch())
                errors << QStringLiteral("Field 'Sample Name' has an invalid format, allowed char are : Letter, figures, _");
            // The comparison ignores case, so "ABC_" with cruise "abc" is refused: it is the
            // pre-filled name left unchanged.
            if (value.compare(input.cruiseAcronym + QLatin1Char('_'), Qt::CaseInsensitive) == 0)
                errors << QStringLiteral("Field 'Sample Name' must not just be equal to the project cruise name.");
            continue;
        }
        if (value.contains(QLatin1Char(';')))
            errors << QStringLiteral("Field '%1' character ';' is forbiden").arg(name);
        if (IsOptional(column))
            continue;
        // Both fields must be a number or "nan". constantdepth is never required, and
        // integrationtime is required only for a time sample.
        if (column == "integrationtime" || column == "constantdepth") {
            if (value != kNan && !IsNumber(value))
                errors << QStringLiteral("Field '%1' must be a valid number").arg(name);
            if (column == "constantdepth" || !input.timeChosen)
                continue;
        }
        // An integration time left at "nan" is as missing as an empty one.
        if (value.isEmpty() || (column == "integrationtime" && value == kNan)) {
            errors << QStringLiteral("Field '%1' is required").arg(name);
            continue;
        }
        if ((column == "latitude" || column == "longitude") && !CoordinateForm().match(value).hasMatch())
            errors << QStringLiteral("Field '%1' has an invalid format").arg(name);
    }

    const auto profile = input.fields.find("profileid");
    const QString sampleName = profile != input.fields.end() ? profile->second : QString();
    // Only a new sample (row -1) is checked against existing names, so an edited row does not
    // clash with itself.
    if (input.row < 0 && table.Locate(QStringLiteral("profileid"), sampleName) >= 0)
        errors << QStringLiteral("This 'Sample Name' Already exists");

    const int first = ImageNumber(input.firstText);
    const int last = ImageNumber(input.lastText);
    const int n = int(records.size());
    // Equal first and last are refused too, so a range needs at least two images, and the errors
    // pile up rather than stopping at the first.
    if (last <= first)
        errors << QStringLiteral("Last image &lt; first image");
    if (first < 0)
        errors << QStringLiteral("first image negative not allowed");
    if (last >= n || last < 0)
        errors << QStringLiteral("Last image after the last available image (must be &lt; %1)").arg(n);

    int withPressure = 0;
    int withoutPressure = 0;
    int lit = 0;
    if (first >= 0) {
        // The i < n bound keeps reads inside the records when last is out of range. When last is
        // below first the loop does not run, and lit stays 0.
        for (int i = first; i <= last && i < n; ++i) {
            const SequenceHandler::stDataRaw& r = records[size_t(i)];
            if (std::isnan(r.pressure))
                ++withoutPressure;
            else
                ++withPressure;
            if (r.flag == '1' && r.kind == 'O')
                ++lit;
        }
    }
    // A mix of images with and without pressure is refused whatever the sample type.
    if (withPressure > 0 && withoutPressure > 0)
        errors << QStringLiteral("%1 missing pressure data over the %2 images in the data file of the sequence.\n"
                                 "The sample cannot be created !!!\n"
                                 "Correct the file before trying again to create a sample")
                      .arg(withoutPressure)
                      .arg(withPressure + withoutPressure);
    if (lit == 0)
        errors << QStringLiteral("No valid images in your selection, at leat one image ok with flash is required");
    // A time sample at a constant depth needs no pressure.
    if (withoutPressure > 0 && withPressure == 0 && (!input.timeChosen || !IsNumber(input.constantDepthText)))
        errors << QStringLiteral("All pressure data are missing in the selected images of the sequence.\n"
                                 " If you want to create a sample, correct the file or select the TIME option and "
                                 "fill in the INTEGRATION TIME and the INSTRUMENT DEPTH fields first.");
    return errors;
}

QString SampleSaveCheck::MessageHtml(const QStringList& errors)
{
    // The texts are inserted unescaped, which is why some of them already carry &lt;.
    return QStringLiteral("<font color=red><b>%1</b></font>").arg(errors.join(QStringLiteral("<br>")));
}

QString SampleSaveCheck::FindOverlappingSample(const RAMCsv& table, int row, const QString& filename,
                                               const QString& firstText, const QString& lastText)
{
    // Image numbers are widened to long long for the comparisons, and unreadable stored numbers
    // take part as 0.
    const long long first = ImageNumber(firstText);
    const long long last = ImageNumber(lastText);
    for (int r = 0; r < table.rows.size(); ++r) {
        if (r == row || table.GetValue(uint32_t(r), QStringLiteral("filename")) != filename)
            continue;
        const long long f = StoredImage(table.GetValue(uint32_t(r), QStringLiteral("firstimage")));
        const long long e = StoredImage(table.GetValue(uint32_t(r), QStringLiteral("endimg")));
        // Ranges are inclusive, and the third test catches a stored range lying inside the chosen
        // one. For example, stored 12..15 against chosen 10..20 matches only through f within
        // first..last.
        if ((first >= f && first <= e) || (last >= f && last <= e) || (f >= first && f <= last))
            return table.GetValue(uint32_t(r), QStringLiteral("profileid"));
    }
    return QString();
}

int SampleSaveCheck::LastProcessedImage(const RAMCsv& table, const QString& filename, const QString& profileId)
{
    int best = -1;
    for (int r = 0; r < table.rows.size(); ++r) {
        // Rows of other sequences and the named sample's own row are skipped, so an edit is not
        // bounded by its own old end.
        if (table.GetValue(uint32_t(r), QStringLiteral("filename")) != filename
            || table.GetValue(uint32_t(r), QStringLiteral("profileid")) == profileId)
            continue;
        // The search starts at -1, so a row whose endimg does not read as a number still raises
        // the result to 0.
        best = std::max(best, ImageNumber(table.GetValue(uint32_t(r), QStringLiteral("endimg"))));
    }
    return best;
}
