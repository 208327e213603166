/*
 * Finds the bright objects of a camera frame and cuts a vignette around each. It also measures an
 * outline's box, filled area, perimeter and feret, and thins an object mask to a one-pixel
 * skeleton. FindBlobs thresholds and traces the outer outlines once per frame and keeps views into
 * the frame, not copies. For the skeleton, MakeSkeletonImage runs first. Skeletonize then repeats
 * pairs of ThinPass calls with the first table until a pair removes nothing, and does the same
 * with the second table.
 */
#include "processing/imgutils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>

namespace {
// Filled area of an outline drawn in a mask of its own box only: the same
// count as in a mask of the whole frame, without zeroing and counting five
// megabytes for every candidate.
int filledAreaInBox(const std::vector<cv::Point>& contour, const cv::Rect& box, cv::Mat& buffer)
{
    // The buffer only grows, to the largest box seen, and is reused for every candidate of one
    // frame.
    if (buffer.rows < box.height || buffer.cols < box.width)
        buffer.create(std::max(buffer.rows, box.height), std::max(buffer.cols, box.width), CV_8UC1);
    cv::Mat mask = buffer(cv::Rect(0, 0, box.width, box.height));
    mask.setTo(0);
    const cv::Point* pts = contour.data();
    const int npts = int(contour.size());
    // The offset moves the outline from frame coordinates into the box: the point (box.x, box.y)
    // lands at (0, 0).
    cv::fillPoly(mask, &pts, &npts, 1, cv::Scalar(255), cv::LINE_8, 0, cv::Point(-box.x, -box.y));
    return cv::countNonZero(mask);
}

// Decision tables of the thinning, by neighbour code: 1 removes the pixel in
// even passes, 2 in odd passes, 3 in every pass.
struct ThinTables {
    // Indexed by the 8-bit neighbour code that ThinPass builds; an entry of zero keeps the pixel.
    int table1[256] = {};
    int table2[256] = {};
    ThinTables()
    {
        for (int i : { 6, 11, 12, 14, 131, 134, 143, 159, 161, 194, 198, 207, 227, 231, 243 })
            table1[i] = 1;
        for (int i : { 26, 56, 62, 63, 96, 104, 108, 126, 176, 192, 224, 248, 249, 252 })
            table1[i] = 2;
        for (int i : { 7, 10, 15, 28, 30, 31, 40, 60, 112, 120, 124, 130, 135, 160, 193, 195, 199, 225, 240, 241 })
            table1[i] = 3;
        for (int i : { 3, 129, 226 })
            table2[i] = 1;
        for (int i : { 24, 26, 27, 46, 48, 58, 154, 184 })
            table2[i] = 2;
    }
};

// Built on first use; a function-local static is initialised only once, even when several threads
// call this.
const ThinTables& thinTables()
{
    static const ThinTables t;
    return t;
}
}

namespace imgutils {

void FindBlobs(const cv::Mat& frame, int threshold, int minArea, std::list<cv::Mat>& vignettes,
               std::list<BlobPosition>& positions)
{
    vignettes.clear();
    positions.clear();
    CV_Assert(frame.type() == CV_8UC1);
    // Thresholded straight into the inside of a zero frame one pixel wider on
    // every side: the same pixels as thresholding the inverted frame at
    // 254 - threshold, without inverting, padding and copying 5 MB each time.
    cv::Mat padded(frame.rows + 2, frame.cols + 2, CV_8UC1);
    // Only the border is zeroed, because the threshold below overwrites the whole inside.
    padded.row(0).setTo(0);
    padded.row(padded.rows - 1).setTo(0);
    padded.col(0).setTo(0);
    padded.col(padded.cols - 1).setTo(0);
    cv::Mat inside = padded(cv::Rect(1, 1, frame.cols, frame.rows));
    // Pixels strictly above threshold become 255: with a threshold of 20, a grey of 21 is object
    // and a grey of 20 is not.
    cv::threshold(frame, inside, threshold, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    // The zero border keeps an object that touches the frame edge closed, and the offset (-1, -1)
    // gives the points in frame coordinates.
    cv::findContours(padded, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(-1, -1));

    cv::Mat buffer;
    for (const std::vector<cv::Point>& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        // A cheap test first: a box of fewer pixels than minArea cannot hold a larger filled area.
        // The product is taken in 64 bits.
        if (static_cast<long long>(box.width) * box.height < minArea)
            continue;
        // A filled area equal to minArea is rejected here, although the box test above lets it
        // through.
        if (filledAreaInBox(contour, box, buffer) <= minArea)
            continue;
        // The clipped ends are exclusive: the frame's last row and column
        // never belong to a vignette.
        const int r0 = std::max(box.y - box.height, 0);
        const int r1 = std::min(box.y + 2 * box.height, frame.rows - 1);
        const int c0 = std::max(box.x - box.width, 0);
        const int c1 = std::min(box.x + 2 * box.width, frame.cols - 1);
        // A view that shares the frame's pixels: the frame's data must stay alive while the
        // vignettes are used, and writing to a vignette changes the frame.
        vignettes.push_back(frame(cv::Range(r0, r1), cv::Range(c0, c1)));
        BlobPosition p;
        p.left = int16_t(box.x);
        p.top = int16_t(box.y);
        positions.push_back(p);
    }
}

ContourMeasure MeasureContour(const cv::Mat& image, const std::vector<cv::Point>& contour)
{
    ContourMeasure m;
    int xMin = INT_MAX, yMin = INT_MAX, xMax = INT_MIN, yMax = INT_MIN;
    for (const cv::Point& p : contour) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    m.left = xMin;
    m.top = yMin;
    // The extremes are inclusive, so points at columns 3 and 7 give a width of 5.
    m.width = xMax - xMin + 1;
    m.height = yMax - yMin + 1;
    // The mask has the image's full size, so its pixels line up with the image's for later
    // masking.
    m.filledMask = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
    const cv::Point* pts = contour.data();
    const int npts = int(contour.size());
    cv::fillPoly(m.filledMask, &pts, &npts, 1, cv::Scalar(255), cv::LINE_8, 0);
    m.perimeter = cv::arcLength(contour, false);
    cv::Point2f centre;
    float radius = 0;
    cv::minEnclosingCircle(contour, centre, radius);
    // The feret is taken as the diameter of the smallest circle that encloses the outline.
    m.feret = 2.0 * double(radius);
    // The area counts the filled mask, outline pixels included.
    m.area = cv::countNonZero(m.filledMask);
    return m;
}

SkeletonImage MakeSkeletonImage(const cv::Mat& source, int left, int top, int right, int bottom)
{
    const int w = right - left;
    const int h = bottom - top;
    SkeletonImage s;
    // Three extra rows and columns give a zero border one pixel wide on the top and left and two
    // pixels wide on the right and bottom.
    s.image = cv::Mat::zeros(h + 3, w + 3, CV_8UC1);
    source(cv::Rect(left, top, w, h)).copyTo(s.image(cv::Rect(1, 1, w, h)));
    s.xMin = 1;
    s.yMin = 1;
    s.xMax = w + 2;
    s.yMax = h + 2;
    s.rowLength = w + 3;
    return s;
}

int ThinPass(SkeletonImage& skeleton, int pass, const int table[256])
{
    // Neighbour codes are read from a copy taken before the pass, so a removal made in this pass
    // does not change later decisions in the same pass.
    const cv::Mat copy = skeleton.image.clone();
    const int L = skeleton.rowLength;
    const bool odd = (pass & 1) == 1;
    int removed = 0;
    for (int y = skeleton.yMin; y <= skeleton.yMax; ++y) {
        // Rows are addressed as offsets of rowLength from the first pixel, which needs contiguous
        // rows; clone provides them.
        const uchar* c = copy.ptr<uchar>(0) + y * L;
        uchar* out = skeleton.image.ptr<uchar>(y);
        for (int x = skeleton.xMin; x <= skeleton.xMax; ++x) {
            if (c[x] == 0)
                continue;
            const uchar* p = c + x;
            // The bits go clockwise from the top-left neighbour: 1 top-left, 2 top, 4 top-right, 8
            // right, 16 bottom-right, 32 bottom, 64 bottom-left, 128 left. With only the top and
            // right neighbours set, the code is 2 + 8 = 10.
            int index = 0;
            if (p[-L - 1]) index |= 1;
            if (p[-L]) index |= 2;
            if (p[-L + 1]) index |= 4;
            if (p[1]) index |= 8;
            if (p[L + 1]) index |= 16;
            if (p[L]) index |= 32;
            if (p[L - 1]) index |= 64;
            if (p[-1]) index |= 128;
            const int code = table[index];
            // Even passes remove pixels coded 1 or 3, odd passes pixels coded 2 or 3.
            const bool remove = odd ? (code == 2 || code == 3) : (code == 1 || code == 3);
            if (remove) {
                out[x] = 0;
                ++removed;
            }
        }
    }
    return removed;
}

void Skeletonize(SkeletonImage& skeleton)
{
    const ThinTables& t = thinTables();
    int pass = 0;
    int removed = 0;
    // Passes run in even/odd pairs; the loop stops after the first pair that removes no pixel.
    do {
        removed = ThinPass(skeleton, pass, t.table1);
        removed += ThinPass(skeleton, pass + 1, t.table1);
        pass += 2;
    } while (removed > 0);
    // The second table then thins, in the same way, what the first table left.
    do {
        removed = ThinPass(skeleton, pass, t.table2);
        removed += ThinPass(skeleton, pass + 1, t.table2);
        pass += 2;
    } while (removed > 0);
}

} // namespace imgutils
