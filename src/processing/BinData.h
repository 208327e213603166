#pragma once

#include <QMap>

// What BinData::GetValue reads.
enum BinValueKind {
    Abundance = 0,  // objects per litre
    Biovolume = 1,  // mm3 per litre
    EsdSum = 2,
    GreySum = 3,
    Count = 4,
};

// The totals of one bin of a binned sample, per size-class index.
struct BinData {
    QMap<int, qint64> counts;     // a damaged table's counts may add up past int
    QMap<int, double> biovolumes; // mm3
    QMap<int, double> esdSums;    // mm
    QMap<int, double> greySums;
    double volume = 0;            // litres imaged
    int imageCount = 0;
    double timeSum = 0;           // image times (depth sample) or pressures (time sample)

    // A class absent from the maps reads 0; per-litre values are 0 for a
    // bin of 0.0001 litre or less. Unknown kinds read as abundance.
    double GetValue(int classIndex, int kind) const;
};
