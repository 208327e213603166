/*
 * Measures the largest bright object of one vignette. AnalyseVignette inverts and thresholds the
 * vignette and keeps the outer outline with the largest filled area. It masks out that object's
 * holes and hands the outline's measure, the inverted image and the hole-free mask to
 * MeasureObject. MeasureObject fills VignetteFeatures in a fixed order because later measures read
 * earlier ones: the quartiles feed contrast and the dark-region counts, the fitted centre and
 * angle feed both symmetry turns, and the final ratios read the rounded stored values. An
 * exception is traced with the vignette's label and leaves three debug images behind.
 */
#include "processing/imgutils.h"

#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrMsg.h"
#include "processing/ImageJEllipseFitter.h"
#include "processing/RoundTo.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {
// 4π, for the circularities 4πA/P².
constexpr double kFourPi = 12.566370614359172;

// A quotient of the ratio measures: 0 when the denominator is about 0.
double guarded(double num, double den)
{
    // For instance, guarded(3, 1e-9) gives 0 instead of 3e9.
    return std::fabs(den) > 0.00000001 ? num / den : 0.0;
}

// 0/0 gives a NaN with its sign bit set on this machine; a measure that is
// not a number is written "nan", never "-nan".
double plainNan(double v)
{
    // Returns a NaN with its sign bit clear, so the formatter prints it without a minus.
    return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v;
}

std::vector<std::vector<cv::Point>> externalContours(const cv::Mat& image, bool padded)
{
    std::vector<std::vector<cv::Point>> contours;
    if (padded) {
        cv::Mat p;
        // The zero border keeps an object that touches the edge closed, and the offset (-1, -1)
        // gives the points in the unpadded image's coordinates.
        cv::copyMakeBorder(image, p, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::findContours(p, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(-1, -1));
    } else {
        // Without padding, the points are already in the image's own coordinates.
        cv::findContours(image, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    }
    return contours;
}

// Pixels where the image equals its mirror (flipCode 1 left-right, 0 top-bottom).
int equalToMirror(const cv::Mat& image, int flipCode)
{
    cv::Mat mirror;
    cv::flip(image, mirror, flipCode);
    // Every pixel is compared, background included, so two zero pixels count as equal.
    return cv::countNonZero(image == mirror);
}

// Copies a box of source into an S x S zero image with its corner at (ox, oy)
// and turns it by the given rotation.
cv::Mat squareTurned(const cv::Mat& source, const cv::Rect& box, int S, int ox, int oy, const cv::Mat& rotation)
{
    cv::Mat Q = cv::Mat::zeros(S, S, CV_8UC1);
    // The destination is clipped to the square and the source box is moved by the same amount, so
    // only the part that fits is copied.
    const cv::Rect dest = cv::Rect(ox, oy, box.width, box.height) & cv::Rect(0, 0, S, S);
    if (dest.area() > 0) {
        const cv::Rect src(box.x + dest.x - ox, box.y + dest.y - oy, dest.width, dest.height);
        source(src).copyTo(Q(dest));
    }
    cv::Mat R;
    // Linear interpolation leaves intermediate greys along the turned edges; thicknessRatio counts
    // only jumps of more than 100.
    cv::warpAffine(Q, R, rotation, cv::Size(S, S), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return R;
}

double thicknessRatio(const cv::Mat& R)
{
    int counted = 0;
    long long sum = 0;
    int largest = 0;
    for (int x = 0; x < R.cols; ++x) {
        // In each column the first large jump marks the entry and the second the exit; a column
        // with fewer than two jumps is not counted.
        int entry = -1;
        for (int y = 0; y + 1 < R.rows; ++y) {
            if (std::abs(int(R.at<uchar>(y, x)) - int(R.at<uchar>(y + 1, x))) > 100) {
                if (entry < 0) {
                    entry = y;
                } else {
                    const int thickness = y - entry;
                    ++counted;
                    sum += thickness;
                    largest = std::max(largest, thickness);
                    break;
                }
            }
        }
    }
    // The largest thickness over the mean thickness: thicknesses of 2, 4 and 6 give 6 / 4 = 1.5.
    // The result is 0 when no column crosses the shape twice.
    return counted > 0 ? largest / (double(sum) / counted) : 0.0;
}

void writeDebugImage(const char* name, const cv::Mat& image)
{
    // An image not yet made when the failure came is skipped.
    if (image.empty())
        return;
    // imwrite may throw; the caller returns false in any case.
    try {
        cv::imwrite(name, image);
    } catch (...) {
        // The analysis has already failed and been traced.
    }
}
}

namespace imgutils {

bool AnalyseVignette(VignetteAnalysis& va, int threshold)
{
    try {
        cv::bitwise_not(va.vignette, va.inverted);
        // With the image inverted, 255 is set where 255 - v <= 254 - threshold, that is where v >
        // threshold: a threshold of 20 keeps greys of 21 and above.
        cv::threshold(va.inverted, va.thresholded, 254 - threshold, 255, cv::THRESH_BINARY_INV);
        const std::vector<std::vector<cv::Point>> contours = externalContours(va.thresholded, true);
        // With no pixel above the threshold, the result is false, with no trace and no debug
        // images.
        if (contours.empty())
            return false;
        // The first outline is the starting choice; when areas are equal, the earlier outline is
        // kept.
        va.blob = MeasureContour(va.inverted, contours[0]);
        for (size_t i = 1; i < contours.size(); ++i) {
            ContourMeasure m = MeasureContour(va.inverted, contours[i]);
            if (m.area > va.blob.area)
                va.blob = m;
        }
        cv::Mat objectMask;
        // Holes inside the chosen outline fall below the threshold, and other objects lie outside
        // its filled mask, so the AND leaves only this object's own pixels.
        cv::bitwise_and(va.thresholded, va.blob.filledMask, objectMask);
        MeasureObject(va.blob, va.inverted, objectMask, va.features);
        return true;
    } catch (const std::exception& e) {
        PelTraceMgrChannel::Default()->Trace("imgutils", PelTraceMgrLevel::Error, "%s Exception : %s",
                                             va.label.toLatin1().constData(), e.what());
    } catch (...) {
        PelTraceMgrChannel::Default()->Trace("imgutils", PelTraceMgrLevel::Error, "%s Exception inconnue",
                                             va.label.toLatin1().constData());
    }
    // Reached only after one of the exceptions above.
    writeDebugImage("SrcImg.png", va.vignette);
    writeDebugImage("Inverted.png", va.inverted);
    writeDebugImage("imthres.png", va.thresholded);
    return false;
}

void MeasureObject(const ContourMeasure& blob, const cv::Mat& inverted, const cv::Mat& objectMask,
                   VignetteFeatures& f)
{
    const cv::Mat& F = blob.filledMask;
    const cv::Mat& I = inverted;
    const cv::Mat& O = objectMask;
    CV_Assert(F.type() == CV_8UC1 && I.type() == CV_8UC1 && O.type() == CV_8UC1);
    CV_Assert(F.size() == I.size() && O.size() == I.size());
    // The flat loops below index the three images as one array, which needs equal sizes and
    // continuous rows.
    CV_Assert(F.isContinuous() && I.isContinuous() && O.isContinuous());
    // A is the filled area, holes included.
    const int A = blob.area;
    const cv::Rect box(blob.left, blob.top, blob.width, blob.height);

    // Circularity.
    if (blob.perimeter > 0)
        f.Circ = RoundTo(kFourPi * A / (blob.perimeter * blob.perimeter), 3);

    // Ellipse, fitted in the object's own box.
    ImageJEllipseFitter fitter;
    // The fit uses the filled outline, holes included, within the outline's own box.
    fitter.Fit(F, box);
    f.major = RoundTo(fitter.major, 3);
    f.minor = RoundTo(fitter.minor, 3);
    f.angle = RoundTo(fitter.angle, 3);
    f.X = RoundTo(fitter.xCenter, 3);
    f.Y = RoundTo(fitter.yCenter, 3);
    f.XM = RoundTo(fitter.xm, 3);
    f.YM = RoundTo(fitter.ym, 3);

    // Grey extremes and the object's histogram.
    const size_t total = F.total();
    const uchar* pF = F.ptr<uchar>(0);
    const uchar* pI = I.ptr<uchar>(0);
    const uchar* pO = O.ptr<uchar>(0);
    int H[256] = {};
    int nO = 0;
    f.GreyMin = 255;
    f.GreyMax = 0;
    f.IntDen = 0;
    // The extremes and the integrated density run over the filled area with its holes; the
    // histogram covers only object pixels.
    for (size_t i = 0; i < total; ++i) {
        if (pF[i] == 0)
            continue;
        const uchar v = pI[i];
        f.GreyMin = std::min(f.GreyMin, v);
        f.GreyMax = std::max(f.GreyMax, v);
        // IntDen sums the inverted greys: 1000 pixels of 200 give 200000.
        f.IntDen += v;
        if (pO[i] != 0) {
            ++nO;
            ++H[v];
        }
    }

    // Holes.
    f.Area_exc = A - nO;
    if (A != 0)
        f.Area_pct = RoundTo(100.0 * nO / A, 3);

    // Quartiles and mode over the levels 0 to 254.
    const int q = nO - H[255];
    const int q1 = q / 4;
    const int q2 = q / 2;
    const int q3 = (3 * q) / 4;
    int cumul = 0;
    int largestBin = 0;
    for (int i = 0; i < 255; ++i) {
        cumul += H[i];
        // Each quartile ends at the last level whose running count is still below its share. With
        // q = 100 and counts of 10, 10, 10 and 70 at levels 0 to 3, HistCum1 is 1 (20 < 25, then
        // 30) and HistCum2 is 2.
        if (cumul < q1)
            f.HistCum1 = i;
        if (cumul < q2)
            f.HistCum2 = i;
        if (cumul < q3)
            f.HistCum3 = i;
        // Strictly greater keeps the lowest level among equally large bins.
        if (H[i] > largestBin) {
            largestBin = H[i];
            f.GreyModal = uint8_t(i);
        }
    }

    // Median over the filled area, level 255 included.
    f.Median = 255;
    cumul = 0;
    for (int i = 0; i < 256; ++i) {
        cumul += H[i];
        if (cumul > A / 2) {
            f.Median = i;
            break;
        }
    }

    // Slope: spread of the bin counts over the spread of the levels.
    {
        double sumBins = 0;
        for (int i = 0; i < 255; ++i)
            sumBins += H[i];
        const double m = sumBins / 255.0;
        double ssBins = 0;
        double ssLevels = 0;
        for (int i = 0; i < 255; ++i) {
            ssBins += (H[i] - m) * (H[i] - m);
            ssLevels += double(i - 127) * (i - 127);
        }
        // Both spreads divide by 254 over the levels 0 to 254, so the result is the deviation of
        // the bin counts over the deviation of the levels.
        f.Slope = std::sqrt(ssBins / 254.0) / std::sqrt(ssLevels / 254.0);
    }

    // Contrast at three grey levels; the bin count is compared with the level.
    {
        // L[k] ends as the highest non-empty level whose count stays below cum[k]; if no level
        // qualifies, L[k] stays 0 and level 0 is examined.
        int L[3] = { 0, 0, 0 };
        const int cum[3] = { f.HistCum1, f.HistCum2, f.HistCum3 };
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 255; ++i)
                if (H[i] > 0 && H[i] < cum[k])
                    L[k] = i;
        double acc[256] = {};
        double sum = 0;
        int count = 1;
        const int cols = I.cols;
        // The edge rows and columns are skipped so that all eight neighbours lie inside the image.
        for (int x = 1; x <= cols - 2; ++x) {
            for (int y = 1; y <= I.rows - 2; ++y) {
                const int idx = y * cols + x;
                if (pF[idx] == 0)
                    continue;
                const int v = pI[idx];
                if (v != L[0] && v != L[1] && v != L[2])
                    continue;
                ++count;
                const int neighbours = pI[idx - cols - 1] + pI[idx - cols] + pI[idx - cols + 1] + pI[idx - 1]
                    + pI[idx + 1] + pI[idx + cols - 1] + pI[idx + cols] + pI[idx + cols + 1];
                // acc carries what each level has gathered so far, so each pixel builds on the
                // ones before it: two pixels of level 50 with differences 3 and 4 leave acc[50] at
                // 7.
                const double d = std::fabs(v - neighbours / 8.0) + acc[v];
                acc[v] = d;
                sum += d * H[v] / 256.0;
            }
        }
        // count starts at 1, so the divisor is one more than the number of pixels examined.
        f.Fcons = cols < 3 ? 0.0 : sum / count;
    }

    // Grey moments over the filled area.
    if (A > 1) {
        f.GreyMean = double(f.IntDen) / A;
        double s2 = 0, s3 = 0, s4 = 0;
        for (size_t i = 0; i < total; ++i) {
            if (pF[i] == 0)
                continue;
            const double d = pI[i] - f.GreyMean;
            const double d2 = d * d;
            s2 += d2;
            s3 += d2 * d;
            s4 += d2 * d2;
        }
        // Skew and kurtosis use the population deviation and GreyStdDev the sample one. With a
        // uniform grey, sigma is 0, so both become NaN and are written "nan".
        const double sigma = std::sqrt(s2 / A);
        f.GreyStdDev = RoundTo(std::sqrt(s2 / (A - 1)), 3);
        f.Skew = plainNan(RoundTo(s3 / (A * sigma * sigma * sigma), 3));
        f.Kurt = plainNan(RoundTo(s4 / (A * sigma * sigma * sigma * sigma) - 3.0, 3));
    }

    // Skeleton of the object without its holes.
    {
        // The skeleton is taken of the hole-free mask, over the outline's box.
        SkeletonImage skeleton = MakeSkeletonImage(O, blob.left, blob.top, blob.left + blob.width,
                                                   blob.top + blob.height);
        Skeletonize(skeleton);
        // The padded copy's border is zero and thinning only removes pixels, so only skeleton
        // pixels are counted.
        f.SkelArea = cv::countNonZero(skeleton.image);
    }

    // Fractal dimension from the bands around the outline.
    {
        cv::Mat notO, eIn, eOut, E8in, E8out, E;
        // eIn is each object pixel's distance to the background and eOut each outside pixel's
        // distance to the object, so their sum E is the distance to the outline from either side.
        cv::distanceTransform(O > 1, eIn, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
        cv::bitwise_not(O, notO);
        cv::distanceTransform(notO > 1, eOut, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
        // convertTo rounds the distances and saturates them to 0..255.
        eIn.convertTo(E8in, CV_8U);
        eOut.convertTo(E8out, CV_8U);
        cv::add(E8in, E8out, E);
        std::vector<double> X, Y;
        long long previous = -1;
        for (int i = 1; i <= 40; ++i) {
            // The radii are 1.1^i rounded. 1.1, 1.21, 1.331 and 1.4641 all round to 1, so only the
            // first of them is used; the last radius is 45.
            const long long r = std::llround(std::pow(1.1, i));
            if (r == previous)
                continue;
            previous = r;
            X.push_back(std::log(2.0 * r));
            // For each radius, the log of the band width 2r is paired with the log of the number
            // of pixels within r of the outline.
            Y.push_back(std::log(double(cv::countNonZero(E <= double(r)))));
        }
        auto sampleStdDev = [](const std::vector<double>& v) {
            double mean = 0;
            for (double x : v)
                mean += x;
            mean /= v.size();
            double ss = 0;
            for (double x : v)
                ss += (x - mean) * (x - mean);
            return std::sqrt(ss / (v.size() - 1));
        };
        // The dimension is 2 minus the spread of the log counts over the spread of the log widths.
        f.Fractal = RoundTo(2.0 - sampleStdDev(Y) / sampleStdDev(X), 3);
    }

    // Symmetry of the shape, its fitted major axis laid horizontal.
    const int S = int(std::trunc(std::max(blob.width, blob.height) * 1.414 * 1.4)) + 10;
    // The fitted centre goes to the square's centre: X at 25.6 with left at 10 in a square of 108
    // puts the box's corner at 54 - 15 = 39.
    const int ox = S / 2 - int(std::trunc(f.X - blob.left));
    const int oy = S / 2 - int(std::trunc(f.Y - blob.top));
    const double a = std::round(f.angle);
    // The turn is by minus the rounded angle, about the square's centre.
    const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(float(S * 0.5), float(S * 0.5)), -a, 1.0);
    const cv::Mat R = squareTurned(F, box, S, ox, oy, rotation);
    if (A != 0) {
        // The count includes the matching zero background of the square; it is halved and then
        // divided by the filled area.
        f.Symetrieh = RoundTo(0.5 * equalToMirror(R, 1) / A, 3);
        f.Symetriev = RoundTo(0.5 * equalToMirror(R, 0) / A, 3);
    }

    // Thickness ratio across the turned shape.
    f.ThickR = thicknessRatio(R);

    // Dark regions at the three quartile levels.
    cv::Mat T3;
    {
        cv::Mat IandO, notO, G, P;
        // G is the inverted grey inside the object and 255 outside it and in its holes (I & O plus
        // ~O).
        cv::bitwise_and(I, O, IandO);
        cv::bitwise_not(O, notO);
        cv::add(IandO, notO, G);
        // The one-pixel padding shifts coordinates by one; the symmetry step below makes up for it
        // with a box moved by (1, 1).
        cv::copyMakeBorder(G, P, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
        const int levels[3] = { f.HistCum1, f.HistCum2, f.HistCum3 };
        int32_t* counts[3] = { &f.Nb1, &f.Nb2, &f.Nb3 };
        for (int k = 0; k < 3; ++k) {
            cv::Mat T;
            // Sets 255 where G is at or below the quartile level.
            cv::threshold(P, T, levels[k], 255, cv::THRESH_BINARY_INV);
            // A 3 × 3 erosion removes every region that holds no full 3 × 3 block before the outer
            // outlines are counted.
            cv::erode(T, T, kernel);
            *counts[k] = int32_t(externalContours(T, false).size());
            if (k == 2)
                T3 = T;
        }
    }

    // Symmetry of the darkest regions, turned as the shape.
    {
        // The box is moved by (1, 1) to match T3's padding.
        const cv::Mat R3 = squareTurned(T3, cv::Rect(blob.left + 1, blob.top + 1, blob.width, blob.height), S, ox,
                                        oy, rotation);
        if (A != 0) {
            f.Symetriehc = RoundTo(0.5 * equalToMirror(R3, 1) / A, 3);
            f.Symetrievc = RoundTo(0.5 * equalToMirror(R3, 0) / A, 3);
        }
    }

    // Convex hull of the filled outline.
    {
        // Only the first outline found is hulled.
        const std::vector<std::vector<cv::Point>> contours = externalContours(F, false);
        if (!contours.empty()) {
            std::vector<cv::Point> hull;
            cv::convexHull(contours[0], hull);
            cv::Mat filled = cv::Mat::zeros(F.size(), CV_8UC1);
            cv::fillPoly(filled, std::vector<std::vector<cv::Point>> { hull }, cv::Scalar(255), cv::LINE_8);
            // Convarea counts the pixels of the filled hull, and Convperim counts the pixels of
            // its 4-connected outline rather than measuring a length.
            f.Convarea = cv::countNonZero(filled);
            cv::Mat outline = cv::Mat::zeros(F.size(), CV_8UC1);
            cv::polylines(outline, std::vector<std::vector<cv::Point>> { hull }, true, cv::Scalar(255), 1,
                          cv::LINE_4);
            f.Convperim = cv::countNonZero(outline);
        }
    }

    // Ratios of the stored (rounded) values.
    f.Elongation = RoundTo(guarded(f.major, f.minor), 6);
    // GreyMin 40 and GreyMax 220 give a Range of 180; with a GreyMean of 130, Meanpos is (130 -
    // 220) / (130 - 40) = -1.
    f.Range = RoundTo(double(f.GreyMax) - double(f.GreyMin), 6);
    f.Meanpos = RoundTo(guarded(f.GreyMean - f.GreyMax, f.GreyMean - f.GreyMin), 6);
    f.CV = RoundTo(guarded(100.0 * f.GreyStdDev, f.GreyMean), 6);
    f.kurt_mean = RoundTo(guarded(f.Kurt, f.GreyMean), 8);
    f.skew_mean = RoundTo(guarded(f.Skew, f.GreyMean), 8);
    f.median_mean = RoundTo(f.Median - f.GreyMean, 8);
    f.SR = RoundTo(guarded(100.0 * f.GreyStdDev, f.Range), 6);
    f.nb1_range = RoundTo(guarded(f.Nb1, f.Range), 8);
    f.nb2_range = RoundTo(guarded(f.Nb2, f.Range), 8);
    f.nb3_range = RoundTo(guarded(f.Nb3, f.Range), 8);
    f.median_mean_range = RoundTo(guarded(f.Median - f.GreyMean, f.Range), 8);
    // No hole area gives 0 instead of a division by zero.
    if (f.Area_exc != 0) {
        f.Perimareaexc = RoundTo(blob.perimeter / std::sqrt(double(f.Area_exc)), 6);
        f.Feretareaexc = RoundTo(blob.feret / std::sqrt(double(f.Area_exc)), 6);
    } else {
        f.Perimareaexc = 0;
        f.Feretareaexc = 0;
    }
    f.Perimferet = RoundTo(guarded(blob.perimeter, blob.feret), 6);
    f.Perimmajor = RoundTo(guarded(blob.perimeter, f.major), 6);
    if (std::fabs(blob.perimeter) > 0.00000001) {
        f.Circexc = RoundTo(kFourPi * f.Area_exc / (blob.perimeter * blob.perimeter), 6);
        f.convperim_perim = RoundTo(f.Convperim / blob.perimeter, 8);
    } else {
        f.Circexc = 0;
        f.convperim_perim = 0;
    }
    // A zero area sets every per-area ratio to 0.
    if (A != 0) {
        f.nb1_area = RoundTo(double(f.Nb1) / A, 8);
        f.nb2_area = RoundTo(double(f.Nb2) / A, 8);
        f.nb3_area = RoundTo(double(f.Nb3) / A, 8);
        f.convarea_area = RoundTo(f.Convarea / A, 8);
        f.skeleton_area = RoundTo(double(f.SkelArea) / A, 8);
        f.symetrieh_area = RoundTo(f.Symetrieh / A, 8);
        f.symetriev_area = RoundTo(f.Symetriev / A, 8);
    } else {
        f.nb1_area = f.nb2_area = f.nb3_area = 0;
        f.convarea_area = f.skeleton_area = f.symetrieh_area = f.symetriev_area = 0;
    }
}

} // namespace imgutils
