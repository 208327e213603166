#include "processing/MovingAverage.h"

#include <algorithm>
#include <cmath>

namespace {

// A value leaving a running sum leaves its rounding error (2^-52 of it)
// behind: past this many times what stays, that error shows in the mean.
constexpr double kDwarfing = 1 << 20;

// out receives n means of in; both hold n values.
void Smooth(const double* in, double* out, size_t n, size_t w)
{
    const size_t h = w / 2;
    const size_t r = (w - 1) / 2;
    const auto sumOf = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t j = from; j <= to; ++j)
            sum += in[j];
        return sum;
    };
    const auto direct = [&](size_t i) {
        const size_t left = std::min(i, h);
        const size_t right = std::min(n - 1 - i, r);
        return sumOf(i - left, i + right) / double(left + right + 1);
    };
    // Full windows are the indices h .. n-1-r; the first is summed directly,
    // the others slide.
    const size_t firstFull = h;
    const size_t lastFull = n - 1 - r;
    for (size_t i = 0; i < firstFull; ++i)
        out[i] = direct(i);
    double sum = sumOf(firstFull - h, firstFull + r);
    out[firstFull] = sum / double(w);
    for (size_t i = firstFull + 1; i <= lastFull; ++i) {
        const double leaving = in[i - 1 - h];
        const double slid = sum + (in[i + r] - leaving);
        // A NaN or infinity never leaves a running sum, and a value that
        // dwarfs the rest takes the rest's digits with it: such a window is
        // summed afresh, so that each mean depends on its own window only.
        if (!std::isfinite(sum) || std::fabs(leaving) > kDwarfing * std::fabs(slid))
            sum = sumOf(i - h, i + r);
        else
            sum = slid;
        out[i] = sum / double(w);
    }
    for (size_t i = lastFull + 1; i < n; ++i)
        out[i] = direct(i);
}

} // namespace

std::vector<double> MovingAverage(std::vector<double> values, uint32_t window)
{
    if (values.size() < window || window < 3)
        return values;
    std::vector<double> out(values.size());
    Smooth(values.data(), out.data(), values.size(), window);
    return out;
}

QVector<double> MovingAverage(QVector<double> values, uint32_t window)
{
    if (size_t(values.size()) < window || window < 3)
        return values;
    QVector<double> out(values.size());
    Smooth(values.constData(), out.data(), size_t(values.size()), window);
    return out;
}
