#pragma once

#include <QString>

// One raw sequence of the project as the sequences page lists it.
struct PrjSeqRow {
    QString sequence;      // folder name under the project's "raw" folder
    QString dataFlag;      // "Y" when the folder holds sequence + "_data.txt"
    QString syntheticFlag; // "Y" when it holds sequence + "_synthetic.txt"
    QString zipFlag;       // "Y" when it holds "images.zip"
    int sampleCount = 0;   // samples whose "filename" is this sequence
};
