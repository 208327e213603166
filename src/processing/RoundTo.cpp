/*
 * Rounds by scaling by 10^decimals, rounding, then dividing back.
 */
#include "processing/RoundTo.h"

#include <cmath>

double RoundTo(double value, unsigned int decimals)
{
    const double p = std::pow(10.0, double(decimals));
    return std::round(value * p) / p;
}
