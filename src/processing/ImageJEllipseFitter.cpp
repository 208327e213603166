/*
 * Fits an ellipse to the non-zero pixels of an 8-bit mask or of a box clipped to it. ComputeSums
 * gathers pixel count and first and second moments in box coordinates, Fit turns them into means
 * and central moments, and GetEllipseParam derives angle, axes and centre. With no non-zero pixel
 * Fit returns early, leaving the previous results.
 */
#include "processing/ImageJEllipseFitter.h"

#include <cmath>
#include <utility>

namespace {
constexpr double kPi = 3.14159265358979323846;
// Variance of a unit pixel (1/12) as the fitter has always written it.
constexpr double kPixelVariance = 0.08333333;
}

void ImageJEllipseFitter::Fit(const cv::Mat& m)
{
    Fit(m, cv::Rect(0, 0, m.cols, m.rows));
}

void ImageJEllipseFitter::Fit(const cv::Mat& m, const cv::Rect& box)
{
    CV_Assert(m.type() == CV_8UC1);
    // A box wholly outside the mask leaves an empty area and no pixels.
    const cv::Rect inside = box & cv::Rect(0, 0, m.cols, m.rows);
    mask = m(inside);
    left = inside.x;
    top = inside.y;
    width = inside.width;
    height = inside.height;
    ComputeSums();
    if (bitCount == 0)
        return;
    n = bitCount;
    x2sum += kPixelVariance * n;
    y2sum += kPixelVariance * n;
    xm = xsum / n;
    ym = ysum / n;
    u20 = x2sum / n - xm * xm;
    u02 = y2sum / n - ym * ym;
    u11 = xysum / n - xm * ym;
    GetEllipseParam();
    // Back to the coordinates of the whole mask.
    xm += left;
    ym += top;
}

void ImageJEllipseFitter::ComputeSums()
{
    bitCount = 0;
    xsum = ysum = x2sum = y2sum = xysum = 0;
    for (int y = 0; y < height; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        int rowCount = 0;
        long long rowXSum = 0;
        for (int x = 0; x < width; ++x) {
            if (row[x] != 0) {
                ++rowCount;
                rowXSum += x;
                // Squared in 64 bits: int would overflow past column 46340.
                x2sum += double(static_cast<long long>(x) * x);
            }
        }
        xsum += double(rowXSum);
        ysum += double(rowCount) * y;
        xysum += double(rowXSum) * y;
        y2sum += double(y) * y * rowCount;
        bitCount += rowCount;
    }
}

void ImageJEllipseFitter::GetEllipseParam()
{
    // Clamped so a line-shaped object, whose determinant is 0, does not divide by zero.
    double m4 = 4.0 * std::fabs(u02 * u20 - u11 * u11);
    if (m4 < 0.000001)
        m4 = 0.000001;
    double a11 = u02 / m4;
    const double a12 = u11 / m4;
    double a22 = u20 / m4;

    double tmp = a11 - a22;
    if (tmp == 0.0)
        tmp = 0.000001;
    theta = std::atan(2.0 * a12 / tmp) / 2.0;
    if (theta < 0.0)
        theta += HALFPI;
    if (a12 > 0.0) {
        theta += HALFPI;
    } else if (a12 == 0.0) {
        if (a22 > a11) {
            theta = 0.0;
            std::swap(a11, a22);
        } else if (a11 != a22) {
            theta = HALFPI;
        }
    }
    double s = std::sin(theta);
    if (s == 0.0)
        s = 0.000001;
    const double z = a12 * std::cos(theta) / s;
    major = std::sqrt(1.0 / std::fabs(a22 + z));
    minor = std::sqrt(1.0 / std::fabs(a11 - z));
    // Scales the axes so the ellipse's area equals the pixel count: a round blob of 100 pixels
    // gets axes of 2 * sqrt(100 / pi), about 11.28.
    const double scale = std::sqrt(bitCount / (kPi * major * minor));
    major = 2.0 * major * scale;
    minor = 2.0 * minor * scale;
    angle = 180.0 * theta / kPi;
    if (angle == 180.0)
        angle = 0.0;
    if (minor > major)
        std::swap(major, minor);
    // Uses xm still in box coordinates; Fit shifts xm only after this call.
    xCenter = left + xm + 0.5;
    yCenter = top + ym + 0.5;
}
