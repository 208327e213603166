#pragma once

#include "project/SequenceHandler.h"

#include <QString>

#include <vector>

// Proposes the first and last image of a sample from its sequence. A time
// sample takes every image; a depth sample keeps the deep part of the profile
// and cuts its shallow end, where the counts of the black images rise far
// above their level below 80 decibar. Pure computation, any thread.
class SampleRangeDetection {
public:
    enum class Outcome {
        Found,           // first and last apply
        LimitNotReached, // first and last apply (the whole sequence), after a warning
        EmptySequence,
        TypeRequired,
        NoDirection,
        NoDeepData,
        OnlyDeep,
    };
    enum class SampleType { None, Pressure, Time };

    struct Result {
        Outcome outcome = Outcome::EmptySequence;
        int first = -1;
        int last = -1;
        bool Applies() const { return outcome == Outcome::Found || outcome == Outcome::LimitNotReached; }
    };

    static constexpr double kDeepLimit = 80.0;      // decibar; strictly greater is deep
    static constexpr double kThresholdFactor = 5.0; // standard deviations above the deep mean
    static constexpr unsigned kSmoothingWindow = 10;

    static Result Detect(const std::vector<SequenceHandler::stDataRaw>& records, SampleType type);

    // The warning shown for an outcome (none for Found).
    static QString Title(Outcome outcome);
    static QString Text(Outcome outcome);
};
