#pragma once

#include <opencv2/core.hpp>

// Fits the ellipse of a mask's non-zero pixels by their moments, with the
// fitted ellipse's area equal to the pixel count.
class ImageJEllipseFitter {
public:
    // Slightly above pi/2; the fitted angles carry it (a vertical object
    // reads 90.0000000000002 degrees).
    static constexpr double HALFPI = 1.5707963267949;

    // Sums over the whole mask, whose origin is (0, 0).
    void Fit(const cv::Mat& mask);
    // Sums over the box only, then centre and means shifted back to the mask's
    // coordinates. Taken over a large mask, the cross moment of a symmetric
    // object is left a rounding error away from 0 and the axes of small
    // objects go wrong; in the object's own box it comes out exact.
    void Fit(const cv::Mat& mask, const cv::Rect& box);

    double major = 0;
    double minor = 0;
    double angle = 0;   // degrees, 0 <= angle < 180, counter-clockwise as seen with row 0 on top
    double theta = 0;   // the same in radians
    double xCenter = 0; // centre of the mean pixel
    double yCenter = 0;
    double xm = 0;      // mean column and mean row of the non-zero pixels
    double ym = 0;

private:
    void ComputeSums();
    void GetEllipseParam();

    int bitCount = 0;
    double xsum = 0;
    double ysum = 0;
    double x2sum = 0;
    double y2sum = 0;
    double xysum = 0;
    cv::Mat mask;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    double n = 0;
    double u20 = 0;
    double u02 = 0;
    double u11 = 0;
};
