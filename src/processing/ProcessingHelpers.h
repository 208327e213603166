#pragma once

#include <QString>

// Small pure helpers shared by the exports and the sample editor (the
// measurements' rounding is RoundTo). Any thread.

// Decimal degrees from the degrees-minutes-seconds form "43°30 36"; empty
// text for any other form. A leading '-' makes the whole value negative;
// zero is "0" whatever its sign.
QString DmsToDecimal(const QString& text);
// Decimal degrees from "43°30 36", "43°30.6" or "43.51"; empty text otherwise.
// A typed whole number ("43") is no position: it lacks its unit.
QString LatLonToDecimal(const QString& text);
// Decimal degrees of a position as the sample table stores it: the forms
// above, and a signed whole number, which is how a whole degree is stored.
// Zero is always "0", never "-0".
QString StoredPositionToDecimal(const QString& text);
// The text cut before its last '-' when it holds two or more; else unchanged.
QString RemoveLastDashPart(const QString& text);
// Numeric order of number texts ("2.5" before "12.5"); no number reads 0.
bool NumericLessThan(const QString& a, const QString& b);
