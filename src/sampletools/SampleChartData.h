#pragma once

#include "project/SequenceHandler.h"

#include <QString>
#include <QVector>

#include <array>

// What the sample editor's chart shows of a sequence: the five series, the
// information of one image and the text under the pointer. Pure computation.
class SampleChartData {
public:
    // Image numbers and values of the five graphs: 0 pressure (negated, so
    // depth grows downwards), 1 and 3 the two reference counts of lit images,
    // 2 and 4 those of the other images.
    struct Series {
        QVector<double> allKeys, pressures;
        QVector<double> litKeys, litCount1, litCount2;
        QVector<double> blackKeys, blackCount1, blackCount2;
    };
    static Series Build(const std::vector<SequenceHandler::stDataRaw>& records);

    // One row of the first/last image information; empty texts when the
    // image is outside the sequence.
    struct ImageInfo {
        QString pressure, count1, count2, kind, key;
    };
    static ImageInfo Describe(const std::vector<SequenceHandler::stDataRaw>& records, int image);

    // The point each graph holds for the pointer: image number and value.
    struct Point {
        int key = 0;
        double value = 0;
    };
    // The image under the pointer at chart key `key` (the pressure graph's
    // point), -1 when the key lies left of image 0 or more than one image
    // right of the pressure graph's last point (`lastPressureKey`).
    static int ImageAt(double key, double lastPressureKey, const std::array<Point, 5>& points);
    // The text for that image: its time, pressure and counts, and the counts
    // of the nearest image of the other kind; empty for image -1.
    static QString PointerText(int image, const std::array<Point, 5>& points,
                               const std::array<QString, 5>& graphNames,
                               const std::vector<SequenceHandler::stDataRaw>& records);
};
