#pragma once

#include "processing/ContourMeasure.h"
#include "processing/VignetteFeatures.h"

#include <QString>

#include <opencv2/core.hpp>

// One vignette on its way through the analysis; made by the caller for each
// vignette, with the vignette and its label set.
struct VignetteAnalysis {
    cv::Mat vignette;    // grey; may be a view into its frame
    ContourMeasure blob; // the chosen object
    cv::Mat inverted;    // 255 - vignette
    cv::Mat thresholded; // 255 where the vignette is above the threshold
    VignetteFeatures features;
    QString label;       // the vignette's name in traces
};
