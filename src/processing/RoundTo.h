#pragma once

// value rounded to the given number of decimals, halves away from zero
// (2.5 -> 3, -2.5 -> -3), never to even. The decimal half goes by the value
// that value * 10^decimals holds as a double.
double RoundTo(double value, unsigned int decimals);
