/*
 * Detect runs a fixed order of refusals: a time sample takes the whole range, then a missing type,
 * an empty sequence and equal end pressures each stop it. The ordinary unflagged images with a
 * pressure are then split at kDeepLimit. The deep ones give a mean and population deviation of
 * refCount1. The smoothed counts are scanned from the deep end for the first value above the
 * threshold, and the image scanned just before it bounds the range. Title and Text map each
 * outcome to its warning.
 */
#include "sampletools/SampleRangeDetection.h"

#include "processing/MovingAverage.h"

#include <algorithm>
#include <cmath>

SampleRangeDetection::Result SampleRangeDetection::Detect(const std::vector<SequenceHandler::stDataRaw>& records,
                                                          SampleType type)
{
    Result result;
    const int n = int(records.size());
    if (type == SampleType::Time) {
        // An empty time sequence keeps the default EmptySequence outcome, with first and last at
        // -1.
        if (n == 0)
            return result;
        result.outcome = Outcome::Found;
        result.first = 0;
        result.last = n - 1;
        return result;
    }
    if (type == SampleType::None) {
        result.outcome = Outcome::TypeRequired;
        return result;
    }
    // This runs after the type test, so an untyped empty sequence reports TypeRequired rather than
    // EmptySequence.
    if (n == 0)
        return result;

    const double p0 = records.front().pressure;
    const double pN = records.back().pressure;
    // A missing end pressure gives no direction test; the profile is then taken as an ascent.
    if (!std::isnan(p0) && !std::isnan(pN) && p0 == pN) {
        result.outcome = Outcome::NoDirection;
        return result;
    }

    // Black images of ordinary lines with a pressure carry the statistics.
    std::vector<double> counts;
    std::vector<int> images;
    int deepCount = 0;
    int shallowCount = 0;
    double deepSum = 0;
    for (int i = 0; i < n; ++i) {
        const SequenceHandler::stDataRaw& r = records[size_t(i)];
        if (r.kind != 'O' || r.flag != '0' || std::isnan(r.pressure))
            continue;
        counts.push_back(double(r.refCount1));
        images.push_back(i);
        // A pressure of exactly 80 counts as shallow.
        if (r.pressure > kDeepLimit) {
            ++deepCount;
            deepSum += double(r.refCount1);
        } else {
            ++shallowCount;
        }
    }
    if (deepCount == 0) {
        result.outcome = Outcome::NoDeepData;
        return result;
    }
    if (shallowCount == 0) {
        result.outcome = Outcome::OnlyDeep;
        return result;
    }

    // Only deep images enter the mean and the deviation, and the squares are divided by deepCount.
    const double mean = deepSum / deepCount;
    double squares = 0;
    for (size_t k = 0; k < images.size(); ++k) {
        if (records[size_t(images[k])].pressure > kDeepLimit)
            squares += (counts[k] - mean) * (counts[k] - mean);
    }
    // For example, deep counts 10, 12 and 14 give a mean of 12, squares of 8, a deviation of about
    // 1.63 and a threshold of about 20.2.
    const double threshold = mean + kThresholdFactor * std::sqrt(squares / deepCount);

    // The scan starts at the deep end: reversed for a descent.
    const bool descent = pN > p0;
    // Both lists are reversed together so that each count stays paired with its image number.
    if (descent) {
        std::reverse(counts.begin(), counts.end());
        std::reverse(images.begin(), images.end());
    }
    const std::vector<double> smoothed = MovingAverage(counts, kSmoothingWindow);
    const auto crossing = std::find_if(smoothed.begin(), smoothed.end(), [threshold](double v) { return v > threshold; });
    if (crossing == smoothed.end()) {
        // No smoothed value exceeds the threshold, so the whole sequence is proposed, and the
        // outcome tells the caller to warn.
        result.outcome = Outcome::LimitNotReached;
        result.first = 0;
        result.last = n - 1;
        return result;
    }
    const size_t u = size_t(crossing - smoothed.begin());
    // The element scanned just before the crossing.
    const int idx = images[u == 0 ? 0 : u - 1];
    result.outcome = Outcome::Found;
    result.first = descent ? idx : 0;
    result.last = descent ? n - 1 : idx;
    return result;
}

QString SampleRangeDetection::Title(Outcome outcome)
{
    // Found has no warning and falls through to the empty string, as does any value outside the
    // enum.
    switch (outcome) {
    case Outcome::Found:
        break;
    case Outcome::LimitNotReached:
        return QStringLiteral("Limit not reached");
    case Outcome::EmptySequence:
        return QStringLiteral("Empty sequence");
    case Outcome::TypeRequired:
        return QStringLiteral("Sample Type Required");
    case Outcome::NoDirection:
        return QStringLiteral("No direction");
    case Outcome::NoDeepData:
        return QStringLiteral("No deep data");
    case Outcome::OnlyDeep:
        return QStringLiteral("Only deep");
    }
    return QString();
}

QString SampleRangeDetection::Text(Outcome outcome)
{
    // These cases mirror Title, with Found again giving the empty string.
    switch (outcome) {
    case Outcome::Found:
        break;
    case Outcome::LimitNotReached:
        return QStringLiteral("The range detection algorithms failed to compute first and last image.\n"
                              "All images are selected.\n"
                              "Please adjust manually the first and last images if necessary.");
    case Outcome::EmptySequence:
        return QStringLiteral("Empty sequence");
    case Outcome::TypeRequired:
        return QStringLiteral("Sample Type (Pressure / Time) is required in order to autodetect");
    case Outcome::NoDirection:
        return QStringLiteral("Unable de detect direction");
    case Outcome::NoDeepData:
        return QStringLiteral("no data under 80m");
    case Outcome::OnlyDeep:
        return QStringLiteral("Only data deeper dans 80m");
    }
    return QString();
}
