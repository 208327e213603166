#pragma once

#include <QByteArray>
#include <QString>

// The one place numbers are written in the general form of the exports and
// labels: at most `significantDigits` significant digits, trailing zeros and
// a trailing point dropped, exponent notation ("1e+06", "1e-05") when the
// decimal exponent is below -4 or at least the precision. Locale-free ("1.5");
// NaN of either sign is "nan".
QByteArray FormatGeneralLatin1(double value, int significantDigits = 6);
// The same appended to out, without a string of its own (long exports).
void AppendGeneralLatin1(QByteArray& out, double value, int significantDigits = 6);
QString FormatGeneral(double value, int significantDigits = 6);
