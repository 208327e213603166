#pragma once

#include <opencv2/core.hpp>

// The measures of one object outline, in pixels of the measured image.
struct ContourMeasure {
    int area = 0;           // non-zero pixels of filledMask
    double perimeter = 0;   // the outline taken open: the closing segment is not counted
    double feret = 0;       // diameter of the smallest enclosing circle
    int width = 0;
    int height = 0;
    int top = 0;
    int left = 0;
    cv::Mat filledMask;     // 255 on and inside the outline, the measured image's size
};
