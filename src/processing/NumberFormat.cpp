#include "processing/NumberFormat.h"

#include <charconv>
#include <cmath>

QByteArray FormatGeneralLatin1(double value, int significantDigits)
{
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    char buf[64];
    // to_chars follows the C "%g" rules without looking at the locale.
    const std::to_chars_result r
        = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significantDigits);
    return QByteArray(buf, int(r.ptr - buf));
}

QString FormatGeneral(double value, int significantDigits)
{
    return QString::fromLatin1(FormatGeneralLatin1(value, significantDigits));
}
