#pragma once

#include <opencv2/core.hpp>

// The working image of the thinning: a padded copy of an object's box, so
// that every object pixel a pass examines has its eight neighbours inside.
struct SkeletonImage {
    cv::Mat image; // 8-bit, one channel; non-zero = object
    int xMin = 0;  // inclusive range of columns and rows a pass visits
    int yMin = 0;
    int xMax = 0;
    int yMax = 0;
    int rowLength = 0; // pixels per row of image
};
