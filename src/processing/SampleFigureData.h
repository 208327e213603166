#pragma once

#include <QColor>
#include <QString>
#include <QVector>

class SampleHandler;

// One curve of a sample plot: its legend name, colour and points in the
// order of the images.
struct FigureSeries {
    QString name;
    QColor colour;
    QVector<double> x; // depth sample: minus the depth; time sample: seconds since the epoch (UTC)
    QVector<double> y;
};

// What the two charts of a processed sample show, computed without any
// widget: image by image, the total chart's four curves (abundance, black
// abundance, mean grey level, mean ESD) and the reduced chart's six coarse
// size classes, all but the black curve smoothed over 20 images.
class SampleFigureData {
public:
    // Reads the sample; throws what the sample reader throws.
    static SampleFigureData Compute(const SampleHandler& sample);

    bool depthSample = true;
    QString firstText;  // project and sample
    QString secondText; // first and last image times
    QVector<FigureSeries> total;
    QVector<FigureSeries> reduced;
};
