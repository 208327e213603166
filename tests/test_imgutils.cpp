/*
 * Qt Test suite for the image-measurement routines: an ellipse fitter, contour measurement,
 * skeleton thinning, blob finding in a frame, whole-vignette analysis of its largest object, and
 * display of OpenCV images in a QLabel. Most tests build small grey images from text rows with a
 * helper, run a routine on them and compare the results with values worked out by hand.
 * initTestCase connects the trace dispatcher to a mutex-guarded list of messages, which only the
 * failure test reads, after waiting for the dispatcher to go idle. Each data-driven test pairs a
 * _data method that adds named columns and rows with a test method that fetches them by those
 * names.
 */
#include "processing/ImageJEllipseFitter.h"
#include "processing/imgutils.h"

#include "core/PelTraceMgrDispatcher.h"
#include "TestSandbox.h"

#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {
// A grey image drawn from text: '.' is 0, any digit d is d * 25 + 5, '#' 255.
cv::Mat drawn(const std::vector<const char*>& rows)
{
    // The width comes from the first row, so every row is read as that long. Worked values: '3'
    // gives 3 * 25 + 5 = 80 and '8' gives 205.
    cv::Mat m = cv::Mat::zeros(int(rows.size()), int(strlen(rows[0])), CV_8UC1);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const char c = rows[size_t(y)][x];
            m.at<uchar>(y, x) = c == '.' ? 0 : c == '#' ? 255 : uchar((c - '0') * 25 + 5);
        }
    return m;
}

std::vector<cv::Point> firstOutline(const cv::Mat& mask)
{
    std::vector<std::vector<cv::Point>> contours;
    // Runs on a copy so the caller's mask is left unchanged. Any nonzero pixel is foreground,
    // RETR_EXTERNAL keeps only outer outlines, so holes are not traced, and CHAIN_APPROX_SIMPLE
    // keeps only the end points of straight runs.
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    // An all-zero mask gives an empty outline instead of indexing into an empty list.
    return contours.empty() ? std::vector<cv::Point>() : contours[0];
}

// Guards g_traces, because the direct-connected slot runs in whichever thread emits the message,
// not necessarily the test thread.
QMutex g_traceMutex;
QStringList g_traces;
}

// Needed so cv::Mat can be a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(cv::Mat)

class TestImgUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ellipseFit_data();
    void ellipseFit();
    void ellipseFitOfSmallObjectInLargeVignette();
    void contourMeasure_data();
    void contourMeasure();
    void thinning_data();
    void thinning();
    void findBlobs_data();
    void findBlobs();
    void findBlobsVignetteBounds();
    void analysisChoosesLargestObject();
    void analysisWithoutObjectMeasuresNothing();
    void analysisFailureLeavesDebugImages();
    void measuresOfTwoLevelRectangle();
    void measuresOfSinglePixel();
    void flatObjectHasPlainNanMoments();
    void showMatInLabel();
};

void TestImgUtils::initTestCase()
{
    // With Qt::DirectConnection the lambda runs inside the emit, so messages are recorded without
    // the test's event loop; each is stored as "level|module|text".
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this,
            [](PelTraceMgrMsgPtr m) {
                QMutexLocker lock(&g_traceMutex);
                g_traces << QStringLiteral("%1|%2|%3").arg(m->level).arg(m->module, m->text);
            },
            Qt::DirectConnection);
}

void TestImgUtils::ellipseFit_data()
{
    QTest::addColumn<cv::Mat>("mask");
    QTest::addColumn<double>("major");
    QTest::addColumn<double>("minor");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("xCenter");
    QTest::addColumn<double>("yCenter");

    // An area-1 object fits a circle of diameter 2 / sqrt(pi) = 1.128, centred on the pixel's
    // middle: pixel (3, 1) gives (3.5, 1.5). For the filled 5x4, 5.642 * 4.514 * pi / 4 is about
    // 20, the pixel count.
    QTest::newRow("one pixel") << drawn({ ".....", "...#.", "....." }) << 1.128 << 1.128 << 0.0 << 3.5 << 1.5;
    QTest::newRow("horizontal line") << drawn({ "###", "..." }) << 3.385 << 1.128 << 0.0 << 1.5 << 0.5;
    QTest::newRow("rising to the right") << drawn({ "...#", "..#.", ".#..", "#..." }) << 5.325 << 0.956 << 45.0
                                         << 2.0 << 2.0;
    QTest::newRow("falling to the right") << drawn({ "#...", ".#..", "..#.", "...#" }) << 5.325 << 0.956 << 135.0
                                          << 2.0 << 2.0;
    QTest::newRow("filled 5x4") << drawn({ "#####", "#####", "#####", "#####" }) << 5.642 << 4.514 << 0.0 << 2.5
                                << 2.0;
}

void TestImgUtils::ellipseFit()
{
    QFETCH(cv::Mat, mask);
    ImageJEllipseFitter fit;
    fit.Fit(mask);
    QFETCH(double, major);
    QFETCH(double, minor);
    QFETCH(double, angle);
    QFETCH(double, xCenter);
    QFETCH(double, yCenter);
    // The axes and angle are compared with a tolerance because the expected values are rounded to
    // three decimals; the centres must match exactly.
    QVERIFY2(std::fabs(fit.major - major) < 1e-3, qPrintable(QString::number(fit.major, 'g', 10)));
    QVERIFY2(std::fabs(fit.minor - minor) < 1e-3, qPrintable(QString::number(fit.minor, 'g', 10)));
    QVERIFY2(std::fabs(fit.angle - angle) < 1e-4, qPrintable(QString::number(fit.angle, 'g', 17)));
    QCOMPARE(fit.xCenter, xCenter);
    QCOMPARE(fit.yCenter, yCenter);
}

void TestImgUtils::ellipseFitOfSmallObjectInLargeVignette()
{
    // The vertical line carries the fitter's half-pi, a little above pi/2.
    ImageJEllipseFitter line;
    line.Fit(drawn({ "#", "#", "#" }));
    // Compared exactly against the fitter's constant, not against 90.
    QCOMPARE(line.angle, 180.0 * ImageJEllipseFitter::HALFPI / M_PI);
    QVERIFY(line.angle > 90.0);

    // A blob symmetric about its middle column, whose mean row is no binary
    // fraction. Fitted in the whole vignette its cross moment comes out a
    // rounding error away from 0 and the axes read about 19.9 x 0.96; in its
    // own box the cross moment is exactly 0.
    const cv::Mat blob = drawn({ "##.##", "#####", "#####", "..#.." });
    ImageJEllipseFitter alone;
    alone.Fit(blob);
    QVERIFY(std::fabs(alone.major - 5.376) < 0.001);
    QVERIFY(std::fabs(alone.minor - 3.553) < 0.001);

    cv::Mat vignette = cv::Mat::zeros(30, 40, CV_8UC1);
    const int left = 1, top = 8;
    blob.copyTo(vignette(cv::Rect(left, top, blob.cols, blob.rows)));
    // AnalyseVignette must find the same blob and return round(x * 1000) / 1000 of the alone-fit
    // values, shifted by the blob's offset (1, 8) in the vignette. The exact 0 angle shows the fit
    // is made in the object's own box.
    VignetteAnalysis va;
    va.vignette = vignette;
    QVERIFY(imgutils::AnalyseVignette(va, 100));
    QCOMPARE(va.features.major, std::round(alone.major * 1000) / 1000);
    QCOMPARE(va.features.minor, std::round(alone.minor * 1000) / 1000);
    QCOMPARE(va.features.angle, 0.0);
    QCOMPARE(va.features.X, std::round((left + alone.xCenter) * 1000) / 1000);
    QCOMPARE(va.features.Y, std::round((top + alone.yCenter) * 1000) / 1000);
    QCOMPARE(va.features.XM, std::round((left + alone.xm) * 1000) / 1000);
    QCOMPARE(va.features.YM, std::round((top + alone.ym) * 1000) / 1000);
}

void TestImgUtils::contourMeasure_data()
{
    QTest::addColumn<cv::Mat>("image");
    QTest::addColumn<int>("area");
    QTest::addColumn<double>("perimeter");
    QTest::addColumn<double>("feret");
    QTest::addColumn<QRect>("box");

    // Ring: 5 * 4 = 20 pixels are counted, including the six hole pixels. Feret values are
    // distances between outline corners: sqrt(2) from (1,1) to (2,2), sqrt(32) from (1,1) to
    // (5,5), and 5 from (0,0) to (4,3).
    QTest::newRow("single pixel") << drawn({ "...", ".#.", "..." }) << 1 << 0.0 << 0.0 << QRect(1, 1, 1, 1);
    QTest::newRow("square 2") << drawn({ "....", ".##.", ".##.", "...." }) << 4 << 3.0 << std::sqrt(2.0)
                              << QRect(1, 1, 2, 2);
    QTest::newRow("square 5") << drawn({ ".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......." })
                              << 25 << 12.0 << std::sqrt(32.0) << QRect(1, 1, 5, 5);
    QTest::newRow("ring: holes are filled")
        << drawn({ "#####", "#...#", "#...#", "#####" }) << 20 << 10.0 << std::sqrt(25.0) << QRect(0, 0, 5, 4);
}

void TestImgUtils::contourMeasure()
{
    QFETCH(cv::Mat, image);
    QFETCH(int, area);
    QFETCH(double, perimeter);
    QFETCH(double, feret);
    QFETCH(QRect, box);
    // MeasureContour gets the image and its first outer outline; the filled mask has the image's
    // size and exactly area nonzero pixels.
    const ContourMeasure m = imgutils::MeasureContour(image, firstOutline(image));
    QCOMPARE(m.area, area);
    QCOMPARE(m.perimeter, perimeter);
    QVERIFY2(std::fabs(m.feret - feret) < 1e-3, qPrintable(QString::number(m.feret)));
    QCOMPARE(QRect(m.left, m.top, m.width, m.height), box);
    QCOMPARE(m.filledMask.size(), image.size());
    QCOMPARE(cv::countNonZero(m.filledMask), area);
}

void TestImgUtils::thinning_data()
{
    QTest::addColumn<cv::Mat>("image");
    QTest::addColumn<int>("remaining");

    QTest::newRow("single pixel") << drawn({ "#" }) << 1;
    QTest::newRow("horizontal line") << drawn({ "#######" }) << 7;
    QTest::newRow("vertical line") << drawn({ "#", "#", "#", "#" }) << 4;
    QTest::newRow("diagonal line") << drawn({ "#...", ".#..", "..#.", "...#" }) << 4;
    QTest::newRow("square 2x2") << drawn({ "##", "##" }) << 2;
    QTest::newRow("bar 3x9") << drawn({ "#########", "#########", "#########" }) << 8;
}

void TestImgUtils::thinning()
{
    QFETCH(cv::Mat, image);
    QFETCH(int, remaining);
    // The box covers the whole image. The skeleton image is 3 pixels wider and taller than the
    // box, rowLength equals that padded width, and before thinning it holds as many foreground
    // pixels as the source.
    SkeletonImage s = imgutils::MakeSkeletonImage(image, 0, 0, image.cols, image.rows);
    QCOMPARE(s.image.size(), cv::Size(image.cols + 3, image.rows + 3));
    QCOMPARE(s.rowLength, image.cols + 3);
    QCOMPARE(cv::countNonZero(s.image), cv::countNonZero(image));
    // Thins in place: the 2x2 square keeps 2 pixels and the 3x9 bar keeps 8, while one-pixel-wide
    // lines keep all of theirs.
    imgutils::Skeletonize(s);
    QCOMPARE(cv::countNonZero(s.image), remaining);
    // The padding frame stays empty.
    QCOMPARE(cv::countNonZero(s.image.row(0)) + cv::countNonZero(s.image.col(0)), 0);
}

void TestImgUtils::findBlobs_data()
{
    QTest::addColumn<int>("minArea");
    QTest::addColumn<QList<QPoint>>("found");

    // A 3x3 square at (40, 30), a plus of 5 pixels in a 3x3 box at (60, 30),
    // a 2x2 square in the top-left corner, a 3x3 square at the threshold
    // itself (never an object).
    QTest::newRow("box of minArea, area not above it") << 9 << QList<QPoint>{};
    // Kept only when area > minArea: at 8 the 9-pixel square stays and the 5-pixel plus goes; at 4
    // the plus stays and the 2x2 corner square goes; at 3 all three remain. The square of value
    // 100 is missing from every row, so a pixel must be strictly above the threshold.
    QTest::newRow("square kept, plus dropped by its area") << 8 << QList<QPoint>{ QPoint(40, 30) };
    QTest::newRow("plus kept, corner square dropped by its area")
        << 4 << QList<QPoint>{ QPoint(40, 30), QPoint(60, 30) };
    QTest::newRow("everything above the threshold")
        << 3 << QList<QPoint>{ QPoint(0, 0), QPoint(40, 30), QPoint(60, 30) };
}

void TestImgUtils::findBlobs()
{
    QFETCH(int, minArea);
    QFETCH(QList<QPoint>, found);
    const int threshold = 100;
    cv::Mat frame = cv::Mat::zeros(80, 100, CV_8UC1);
    // One above the threshold, the smallest value that still counts as foreground.
    frame(cv::Rect(40, 30, 3, 3)).setTo(threshold + 1);
    frame(cv::Rect(60, 31, 3, 1)).setTo(200);
    frame(cv::Rect(61, 30, 1, 3)).setTo(200);
    frame(cv::Rect(0, 0, 2, 2)).setTo(255);
    frame(cv::Rect(20, 60, 3, 3)).setTo(threshold);

    // Each list starts with a placeholder. The empty expected list for minArea 9 therefore shows
    // FindBlobs replaces the lists' contents rather than appending to them.
    std::list<cv::Mat> vignettes{ cv::Mat() };
    std::list<BlobPosition> positions{ BlobPosition() };
    imgutils::FindBlobs(frame, threshold, minArea, vignettes, positions);
    QCOMPARE(vignettes.size(), positions.size());
    QList<QPoint> got;
    auto v = vignettes.begin();
    for (const BlobPosition& p : positions) {
        got << QPoint(p.left, p.top);
        // The n-th vignette belongs to the n-th position: a view around it.
        cv::Size whole;
        cv::Point ofs;
        v->locateROI(whole, ofs);
        // Sharing datastart with the frame shows the vignette is a view into the frame's buffer,
        // not a copy.
        QVERIFY(v->datastart == frame.datastart);
        QVERIFY(QRect(ofs.x, ofs.y, v->cols, v->rows).contains(p.left, p.top));
        ++v;
    }
    // Sorted by x, then y, because the tests do not rely on the order FindBlobs returns.
    std::sort(got.begin(), got.end(), [](const QPoint& a, const QPoint& b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    QCOMPARE(got, found);
}

void TestImgUtils::findBlobsVignetteBounds()
{
    cv::Mat frame = cv::Mat::zeros(80, 100, CV_8UC1);
    frame(cv::Rect(40, 30, 3, 2)).setTo(255); // inside
    frame(cv::Rect(0, 10, 2, 3)).setTo(255);  // on the left edge
    frame(cv::Rect(97, 77, 3, 3)).setTo(255); // in the bottom-right corner
    std::list<cv::Mat> vignettes;
    std::list<BlobPosition> positions;
    // Threshold 50 and minArea 1, so all three 255-valued objects are found.
    imgutils::FindBlobs(frame, 50, 1, vignettes, positions);
    QCOMPARE(int(vignettes.size()), 3);

    QMap<int, QRect> bounds; // by the object's left
    // Worked numbers: the 3x2 box at (40, 30) grows 3 sideways and 2 up and down, giving (37, 28,
    // 9, 6). The box at (0, 10) would start at x -2 and is clipped to 0, leaving width 4. The
    // corner box would reach column 102 but ends at column 98, giving width 5.
    auto p = positions.begin();
    for (const cv::Mat& v : vignettes) {
        cv::Size whole;
        cv::Point ofs;
        v.locateROI(whole, ofs);
        QCOMPARE(whole, frame.size());
        // Keyed by left because vignettes and positions are paired only by their order in the
        // lists.
        bounds.insert(p->left, QRect(ofs.x, ofs.y, v.cols, v.rows));
        ++p;
    }
    // The box grown by its own width and height on every side...
    QCOMPARE(bounds.value(40), QRect(37, 28, 9, 6));
    // ...clipped at the left and top edges...
    QCOMPARE(bounds.value(0), QRect(0, 7, 4, 9));
    // ...and stopping one pixel before the last column and row.
    QCOMPARE(bounds.value(97), QRect(94, 74, 5, 5));
}

void TestImgUtils::analysisChoosesLargestObject()
{
    // Found later but larger: the bottom object wins; of two of the same
    // filled area, the one the outline finder returns first.
    VignetteAnalysis larger;
    // At threshold 100 both '#' objects count; the top one covers 4 pixels and the bottom one 8,
    // so the bottom one at left 3 is chosen.
    larger.vignette = drawn({ "........", ".##.....", ".##.....", "........", "...####.", "...####.", "........" });
    QVERIFY(imgutils::AnalyseVignette(larger, 100));
    QCOMPARE(larger.blob.area, 8);
    QCOMPARE(larger.blob.left, 3);

    // '8' reads 205 and '#' 255; both are above 100 and both cover 4 pixels, so only the outline
    // order decides.
    const cv::Mat equal = drawn({ "........", ".88..##.", ".88..##.", "........" });
    std::vector<std::vector<cv::Point>> contours;
    cv::Mat padded;
    cv::copyMakeBorder(equal, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    // Padding by one pixel with an offset of -1 gives outlines in the unpadded image's
    // coordinates, so contours[0] can be compared with the chosen blob's left.
    cv::findContours(padded, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(-1, -1));
    QCOMPARE(int(contours.size()), 2);
    VignetteAnalysis va;
    va.vignette = equal;
    QVERIFY(imgutils::AnalyseVignette(va, 100));
    QCOMPARE(va.blob.left, cv::boundingRect(contours[0]).x);
    // The other object is no part of the measured one (inverted 50 and 0).
    QCOMPARE(va.features.IntDen, va.blob.left == 1 ? 200 : 0);
}

void TestImgUtils::analysisWithoutObjectMeasuresNothing()
{
    VignetteAnalysis va;
    // Every pixel equals the threshold, so nothing is foreground and AnalyseVignette returns
    // false. The checks below read features and blob as they stand after that return.
    va.vignette = cv::Mat(10, 10, CV_8UC1, cv::Scalar(100));
    QVERIFY(!imgutils::AnalyseVignette(va, 100));
    QCOMPARE(int(va.features.GreyMin), 255);
    QCOMPARE(va.features.major, 0.0);
    QCOMPARE(va.blob.area, 0);
}

void TestImgUtils::analysisFailureLeavesDebugImages()
{
    // Deleted first, so their existence afterwards proves this call wrote them in the working
    // directory.
    for (const char* name : { "SrcImg.png", "Inverted.png", "imthres.png" })
        QFile::remove(name);
    {
        QMutexLocker lock(&g_traceMutex);
        g_traces.clear();
    }
    // A colour vignette: the outline finder refuses it.
    VignetteAnalysis va;
    va.vignette = cv::Mat(12, 12, CV_8UC3, cv::Scalar(200, 200, 200));
    va.label = QStringLiteral("img/K_1(3)");
    // On failure there are three debug images and exactly one trace at level 0 from module
    // "imgutils", whose text starts with the vignette's label and then "Exception : ".
    QVERIFY(!imgutils::AnalyseVignette(va, 100));
    for (const char* name : { "SrcImg.png", "Inverted.png", "imthres.png" })
        QVERIFY2(QFile::exists(name), name);
    // Waits until the dispatcher has delivered everything, so the count below sees every message
    // this analysis produced.
    PelTraceMgrDispatcher::Instance()->WaitIdle();
    QMutexLocker lock(&g_traceMutex);
    QCOMPARE(g_traces.size(), 1);
    QVERIFY2(g_traces[0].startsWith("0|imgutils|img/K_1(3) Exception : "), qPrintable(g_traces[0]));
}

void TestImgUtils::measuresOfTwoLevelRectangle()
{
    // A 10 x 6 object whose left half reads 200 and right half 120 (inverted
    // 55 and 135) on a background of 10, threshold 50.
    cv::Mat v(20, 30, CV_8UC1, cv::Scalar(10));
    v(cv::Rect(10, 7, 5, 6)).setTo(200);
    v(cv::Rect(15, 7, 5, 6)).setTo(120);
    VignetteAnalysis va;
    va.vignette = v;
    // Worked grey values: 30 pixels at 55 and 30 at 135 give mean 95, IntDen 1650 + 4050 = 5700
    // and range 80. The spread is 40, scaled by sqrt(60 / 59) to 40.338. The two levels tie at 30
    // pixels each and the mode reads 55.
    QVERIFY(imgutils::AnalyseVignette(va, 50));
    // Worked shape values: the box spans columns 10 to 19 and rows 7 to 12. X and Y at 15 and 10
    // sit half a pixel above XM and YM at 14.5 and 9.5. Feret sqrt(106) is the distance from (10,
    // 7) to (19, 12). 11.284 * 6.77 * pi / 4 is about 60.
    const ContourMeasure& b = va.blob;
    const VignetteFeatures& f = va.features;
    QCOMPARE(b.perimeter, 19.0);

    // Many rows are quotients of others. Circ is 4 * pi * 60 / 19^2 = 2.089, Elongation is 11.284
    // / 6.77, CV is 40.338 / 95 * 100 and SR is 40.338 / 80 * 100. nb3_range is 1 / 80 and
    // median_mean_range is (135 - 95) / 80 = 0.5.
    struct Row {
        const char* name;
        double got;
        double want;
        double tolerance;
    };
    // Expected values computed independently from the definitions.
    const Row rows[] = {
        { "area", double(b.area), 60, 0 },
        { "mean", f.GreyMean, 95, 0 },
        { "stddev", f.GreyStdDev, 40.338, 0 },
        { "mode", double(f.GreyModal), 55, 0 },
        { "min", double(f.GreyMin), 55, 0 },
        { "max", double(f.GreyMax), 135, 0 },
        { "x", f.X, 15, 0 },
        { "y", f.Y, 10, 0 },
        { "xm", f.XM, 14.5, 0 },
        { "ym", f.YM, 9.5, 0 },
        { "perim.", b.perimeter, 19, 0 },
        { "width", double(b.width), 10, 0 },
        { "height", double(b.height), 6, 0 },
        { "major", f.major, 11.284, 0 },
        { "minor", f.minor, 6.77, 0 },
        { "angle", f.angle, 0, 0 },
        { "circ.", f.Circ, 2.089, 0 },
        { "feret", b.feret, std::sqrt(106.0), 1e-3 },
        { "intden", double(f.IntDen), 5700, 0 },
        { "median", double(f.Median), 135, 0 },
        { "skew", f.Skew, 0, 0 },
        { "kurt", f.Kurt, -2, 0 },
        { "%area", f.Area_pct, 100, 0 },
        { "area_exc", double(f.Area_exc), 0, 0 },
        { "fractal", f.Fractal, 1.403, 0 },
        { "skelarea", double(f.SkelArea), 7, 0 },
        { "slope", f.Slope, 0.03595092878411208, 1e-12 },
        { "histcum1", double(f.HistCum1), 54, 0 },
        { "histcum2", double(f.HistCum2), 54, 0 },
        { "histcum3", double(f.HistCum3), 134, 0 },
        { "nb1", double(f.Nb1), 0, 0 },
        { "nb2", double(f.Nb2), 0, 0 },
        { "nb3", double(f.Nb3), 1, 0 },
        { "symetrieh", f.Symetrieh, 6.908, 0 },
        { "symetriev", f.Symetriev, 6.842, 0 },
        { "symetriehc", f.Symetriehc, 6.808, 0 },
        { "symetrievc", f.Symetrievc, 6.958, 0 },
        { "convperim", f.Convperim, 28, 0 },
        { "convarea", f.Convarea, 60, 0 },
        { "fcons", f.Fcons, 35.397240423387096, 1e-9 },
        { "thickr", f.ThickR, 1, 0 },
        { "elongation", f.Elongation, 1.666765, 0 },
        { "range", f.Range, 80, 0 },
        { "meanpos", f.Meanpos, -1, 0 },
        { "cv", f.CV, 42.461053, 0 },
        { "sr", f.SR, 50.4225, 0 },
        { "perimareaexc", f.Perimareaexc, 0, 0 },
        { "feretareaexc", f.Feretareaexc, 0, 0 },
        { "perimferet", f.Perimferet, 1.845443, 1e-3 },
        { "perimmajor", f.Perimmajor, 1.6838, 0 },
        { "circex", f.Circexc, 0, 0 },
        { "kurt_mean", f.kurt_mean, -0.02105263, 0 },
        { "skew_mean", f.skew_mean, 0, 0 },
        { "convperim_perim", f.convperim_perim, 1.47368421, 0 },
        { "convarea_area", f.convarea_area, 1, 0 },
        { "symetrieh_area", f.symetrieh_area, 0.11513333, 0 },
        { "symetriev_area", f.symetriev_area, 0.11403333, 0 },
        { "nb1_area", f.nb1_area, 0, 0 },
        { "nb2_area", f.nb2_area, 0, 0 },
        { "nb3_area", f.nb3_area, 0.01666667, 0 },
        { "nb1_range", f.nb1_range, 0, 0 },
        { "nb2_range", f.nb2_range, 0, 0 },
        { "nb3_range", f.nb3_range, 0.0125, 0 },
        { "median_mean", f.median_mean, 40, 0 },
        { "median_mean_range", f.median_mean_range, 0.5, 0 },
        { "skeleton_area", f.skeleton_area, 0.11666667, 0 },
    };
    for (const Row& r : rows) {
        // A zero tolerance demands exact equality, so the displayed values must already be rounded
        // exactly as listed.
        const bool ok = r.tolerance == 0 ? r.got == r.want : std::fabs(r.got - r.want) <= r.tolerance;
        QVERIFY2(ok, qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(r.name)
                                    .arg(r.got, 0, 'g', 17)
                                    .arg(r.want, 0, 'g', 17)));
    }
}

void TestImgUtils::measuresOfSinglePixel()
{
    // The object is a single pixel at (5, 5), so the whole 11x11 vignette is its surroundings; 200
    // inverts to 55.
    cv::Mat v = cv::Mat::zeros(11, 11, CV_8UC1);
    v.at<uchar>(5, 5) = 200;
    VignetteAnalysis va;
    va.vignette = v;
    QVERIFY(imgutils::AnalyseVignette(va, 50));
    const ContourMeasure& b = va.blob;
    const VignetteFeatures& f = va.features;
    QCOMPARE(b.area, 1);
    QCOMPARE(b.perimeter, 0.0);
    QVERIFY(b.feret < 1e-3); // the circle finder's own epsilon
    // Without a perimeter or a second pixel, the quotients on them stay 0.
    const double zeros[] = { f.Circ, f.Circexc, f.convperim_perim, f.GreyMean, f.GreyStdDev, f.Skew, f.Kurt, f.CV,
                             f.kurt_mean, f.skew_mean, f.Range, f.SR, f.Fcons, f.Perimferet, f.Perimmajor,
                             f.Perimareaexc, f.Feretareaexc, f.median_mean_range, f.nb3_range };
    for (double z : zeros)
        QCOMPARE(z, 0.0);
    // As in the ellipse tests, area 1 gives a circle of diameter 1.128. X and Y are the pixel
    // centre at 5.5, while XM and YM are the pixel index 5.
    QCOMPARE(f.major, 1.128);
    QCOMPARE(f.minor, 1.128);
    QCOMPARE(f.angle, 0.0);
    QCOMPARE(f.X, 5.5);
    QCOMPARE(f.Y, 5.5);
    QCOMPARE(f.XM, 5.0);
    QCOMPARE(f.YM, 5.0);
    QCOMPARE(int(f.GreyMin), 55);
    QCOMPARE(int(f.GreyMax), 55);
    QCOMPARE(int(f.GreyModal), 55);
    QCOMPARE(f.IntDen, 55);
    QCOMPARE(f.Median, 55);
    QCOMPARE(f.Area_pct, 100.0);
    QCOMPARE(f.Area_exc, 0);
    QCOMPARE(f.HistCum1 + f.HistCum2 + f.HistCum3, 0);
    QCOMPARE(f.Nb1 + f.Nb2 + f.Nb3, 0);
    QVERIFY(std::fabs(f.Slope - 0.0008490445135141579) < 1e-15);
    QCOMPARE(f.Fractal, 1.344);
    QCOMPARE(f.SkelArea, 1);
    // 60.5 is half of the vignette's 121 pixels; dividing by area 1 gives symetrieh_area the same
    // value.
    QCOMPARE(f.Symetrieh, 60.5); // the whole 11 x 11 square equals its mirror
    QCOMPARE(f.Symetriev, 60.5);
    QCOMPARE(f.Symetriehc, 60.5);
    QCOMPARE(f.Symetrievc, 60.5);
    QCOMPARE(f.ThickR, 1.0);
    QCOMPARE(f.Convperim, 1.0);
    QCOMPARE(f.Convarea, 1.0);
    QCOMPARE(f.Elongation, 1.0);
    QCOMPARE(f.Meanpos, 1.0);
    QCOMPARE(f.median_mean, 55.0);
    QCOMPARE(f.convarea_area, 1.0);
    QCOMPARE(f.skeleton_area, 1.0);
    QCOMPARE(f.symetrieh_area, 60.5);
}

void TestImgUtils::flatObjectHasPlainNanMoments()
{
    // A saturated particle: every pixel of one grey level, so the third and
    // fourth moments are 0/0.
    cv::Mat v = cv::Mat::zeros(12, 12, CV_8UC1);
    // 255 inverts to 0, which is why Median and GreyModal read 0 below.
    v(cv::Rect(4, 4, 4, 3)).setTo(255);
    VignetteAnalysis va;
    va.vignette = v;
    QVERIFY(imgutils::AnalyseVignette(va, 50));
    const VignetteFeatures& f = va.features;
    QCOMPARE(f.GreyStdDev, 0.0);
    for (double m : { f.Skew, f.Kurt }) {
        QVERIFY(std::isnan(m));
        // The NaN must have its sign bit clear, not be a negative NaN.
        QVERIFY(!std::signbit(m));
    }
    // One grey level: no range, so the quotients on it stay 0.
    QCOMPARE(f.Range, 0.0);
    for (double z : { f.SR, f.nb1_range, f.nb2_range, f.nb3_range, f.median_mean_range })
        QCOMPARE(z, 0.0);
    QCOMPARE(f.Median, 0);
    QCOMPARE(int(f.GreyModal), 0);
}

void TestImgUtils::showMatInLabel()
{
    QLabel label;
    // The source is left unchanged, as the NORM_INF check shows, while the label shows it with red
    // and blue swapped into RGB order.
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(255, 0, 0)); // blue, as the image library orders it
    bgr.at<cv::Vec3b>(1, 2) = cv::Vec3b(0, 0, 255);   // red
    const cv::Mat before = bgr.clone();
    imgutils::ShowMatInLabel(bgr, &label);
    QImage shown = label.pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), QSize(3, 2));
    QCOMPARE(QColor(shown.pixel(0, 0)), QColor(0, 0, 255));
    QCOMPARE(QColor(shown.pixel(2, 1)), QColor(255, 0, 0));
    QCOMPARE(cv::norm(bgr, before, cv::NORM_INF), 0.0);

    // Grey frames (the viewer, the live camera) are shown as grey; a view
    // into a larger frame keeps its own rows.
    cv::Mat frame(6, 8, CV_8UC1, cv::Scalar(0));
    frame(cv::Rect(2, 1, 5, 4)).setTo(90);
    frame.at<uchar>(4, 6) = 200;
    // The view starts at (2, 1) in an 8-column frame. Its pixel (4, 3) is frame pixel (6, 4), set
    // to 200, so each shown row must follow the frame's row step rather than the view's width.
    imgutils::ShowMatInLabel(frame(cv::Rect(2, 1, 5, 4)), &label);
    shown = label.pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), QSize(5, 4));
    QCOMPARE(QColor(shown.pixel(0, 0)), QColor(90, 90, 90));
    QCOMPARE(QColor(shown.pixel(4, 3)), QColor(200, 200, 200));
}

ZEM_TEST_MAIN(TestImgUtils)
#include "test_imgutils.moc"
