/*
 * Returns one total of a bin by kind: counts and sums as stored, abundance and biovolume divided
 * by the bin's imaged volume.
 */
#include "processing/BinData.h"

double BinData::GetValue(int classIndex, int kind) const
{
    switch (kind) {
    case Count:
        return counts.value(classIndex, 0);
    case EsdSum:
        return esdSums.value(classIndex, 0);
    case GreySum:
        return greySums.value(classIndex, 0);
    case Biovolume:
        return volume <= 0.0001 ? 0 : biovolumes.value(classIndex, 0) / volume;
    default:
        return volume <= 0.0001 ? 0 : counts.value(classIndex, 0) / volume;
    }
}
