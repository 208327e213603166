#include "processing/NumberFormat.h"

#include <charconv>
#include <cmath>

namespace {

// Writes value into buf (64 bytes are plenty) and returns the end.
char* WriteGeneral(char* buf, double value, int significantDigits)
{
    if (std::isnan(value)) {
        static const char nan[] = "nan";
        return std::copy(nan, nan + 3, buf);
    }
    // to_chars follows the C "%g" rules without looking at the locale.
    return std::to_chars(buf, buf + 64, value, std::chars_format::general, significantDigits).ptr;
}

} // namespace

QByteArray FormatGeneralLatin1(double value, int significantDigits)
{
    char buf[64];
    return QByteArray(buf, int(WriteGeneral(buf, value, significantDigits) - buf));
}

void AppendGeneralLatin1(QByteArray& out, double value, int significantDigits)
{
    char buf[64];
    out.append(buf, int(WriteGeneral(buf, value, significantDigits) - buf));
}

QString FormatGeneral(double value, int significantDigits)
{
    return QString::fromLatin1(FormatGeneralLatin1(value, significantDigits));
}
