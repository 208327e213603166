#pragma once

#include "processing/BlobPosition.h"
#include "processing/ContourMeasure.h"
#include "processing/SkeletonImage.h"
#include "processing/VignetteAnalysis.h"
#include "processing/VignetteFeatures.h"

#include <opencv2/core.hpp>

#include <list>
#include <vector>

class QLabel;

// Measurement of the objects on 8-bit grey camera images: lengths and areas
// in pixels, x the column and y the row from the top-left pixel.
namespace imgutils {

// The objects of a frame brighter than threshold whose bounding box holds at
// least minArea pixels and whose filled area exceeds minArea: for each, a
// vignette (a view into the frame: the box grown by its own size on every
// side) and the box's top-left corner, in the same order.
void FindBlobs(const cv::Mat& frame, int threshold, int minArea, std::list<cv::Mat>& vignettes,
               std::list<BlobPosition>& positions);

// Measures one outline given in the image's coordinates; only the image's
// size is used.
ContourMeasure MeasureContour(const cv::Mat& image, const std::vector<cv::Point>& contour);

// Thinning to a one-pixel skeleton, on a padded copy of a box of the source.
SkeletonImage MakeSkeletonImage(const cv::Mat& source, int left, int top, int right, int bottom);
// One pass with a decision table; returns the number of pixels removed.
int ThinPass(SkeletonImage& skeleton, int pass, const int table[256]);
void Skeletonize(SkeletonImage& skeleton);

// Inverts and thresholds the vignette, picks its largest object and
// measures it into va. False when no pixel is above the threshold, or when
// the analysis failed: the failure is traced and the vignette, inverted and
// thresholded images are left as SrcImg.png, Inverted.png and imthres.png in
// the working folder.
bool AnalyseVignette(VignetteAnalysis& va, int threshold);

// Fills the measures of one object from its outline's measures, the inverted
// vignette and the object's mask (the outline filled, holes left out).
void MeasureObject(const ContourMeasure& blob, const cv::Mat& inverted, const cv::Mat& objectMask,
                   VignetteFeatures& features);

// Shows an 8-bit image at its own size in the label: three or four channels
// are taken as BGR, one channel as grey. The caller's image is unchanged.
void ShowMatInLabel(const cv::Mat& image, QLabel* label);

} // namespace imgutils
