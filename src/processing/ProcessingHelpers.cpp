/*
 * Parses latitude and longitude texts into decimal degrees, and provides two small string helpers.
 * Each parser tests the text against fixed regular expressions, built once as function statics,
 * and passes the parts to Degrees. Degrees adds minutes/60 and seconds/3600 to the absolute
 * degrees and takes its sign from the text. Position then formats the result with FormatGeneral,
 * turning -0 into 0.
 */
#include "processing/ProcessingHelpers.h"

#include "processing/NumberFormat.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QRegularExpression& DmsForm()
{
    static const QRegularExpression re(QStringLiteral("^([+-]?\\d{1,3})\\x{00B0}(\\d{1,2}) (\\d{1,2})$"));
    return re;
}

const QRegularExpression& DecimalMinutesForm()
{
    static const QRegularExpression re(QStringLiteral("^([+-]?\\d{1,3})\\x{00B0}(\\d{1,2}\\.\\d+)$"));
    return re;
}

const QRegularExpression& DecimalDegreesForm()
{
    static const QRegularExpression re(QStringLiteral("^([+-]?\\d{1,3}\\.\\d+)$"));
    return re;
}

// What the sample editor stores for a whole degree ("43", "0").
const QRegularExpression& WholeDegreesForm()
{
    static const QRegularExpression re(QStringLiteral("^([+-]?\\d{1,3})$"));
    return re;
}

// Zero has no side: "-0" would read as a position of its own.
QString Position(double degrees)
{
    return FormatGeneral(degrees == 0 ? 0.0 : degrees);
}

// The sign is the text's, not the degrees' value: "-0°30 00" lies west or
// south of zero like "-1°30 00".
QString Degrees(const QString& text, const QString& degrees, double minutes, double seconds)
{
    // Example: "-43°30 36" gives 43 + 30/60 + 36/3600 = 43.51, which is then negated to -43.51.
    const double magnitude = std::fabs(degrees.toDouble()) + minutes / 60.0 + seconds / 3600.0;
    return Position(text.startsWith(QLatin1Char('-')) ? -magnitude : magnitude);
}

} // namespace

QString DmsToDecimal(const QString& text)
{
    const QRegularExpressionMatch m = DmsForm().match(text);
    if (!m.hasMatch())
        return QString();
    return Degrees(text, m.captured(1), m.captured(2).toDouble(), m.captured(3).toDouble());
}

QString LatLonToDecimal(const QString& text)
{
    QRegularExpressionMatch m = DmsForm().match(text);
    if (m.hasMatch())
        return Degrees(text, m.captured(1), m.captured(2).toDouble(), m.captured(3).toDouble());
    // This form is tried after the DMS form: "43°30.6" gives 43 + 30.6/60 = 43.51.
    m = DecimalMinutesForm().match(text);
    if (m.hasMatch())
        return Degrees(text, m.captured(1), m.captured(2).toDouble(), 0);
    m = DecimalDegreesForm().match(text);
    if (m.hasMatch())
        return Position(m.captured(1).toDouble());
    return QString();
}

QString StoredPositionToDecimal(const QString& text)
{
    // The whole-number form is tried first, since none of the forms in LatLonToDecimal accepts it.
    const QRegularExpressionMatch m = WholeDegreesForm().match(text);
    if (m.hasMatch())
        return Position(m.captured(1).toDouble());
    return LatLonToDecimal(text);
}

QString RemoveLastDashPart(const QString& text)
{
    const int first = text.indexOf(QLatin1Char('-'));
    const int last = text.lastIndexOf(QLatin1Char('-'));
    // A text with one dash or none comes back unchanged; "a-b-c" becomes "a-b".
    if (first < 0 || first == last)
        return text;
    return text.left(last);
}

bool NumericLessThan(const QString& a, const QString& b)
{
    return a.toDouble() < b.toDouble();
}
