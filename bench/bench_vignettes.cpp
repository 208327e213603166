// Vignette processing speed on 20 synthetic camera frames of 2464 x 2056,
// about 120 particles each among small specks: the blob finder next to its
// floor (decode, threshold, outlines and one area per outline, nothing else),
// then a whole sample's vignette archive from those frames.
#include "processing/SampleDataProcessor.h"
#include "processing/imgutils.h"
#include "core/VerifiedZip.h"

#include "BenchSample.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>
#include <vector>

namespace {
constexpr int kFrames = 20;
// The same value draws the frames and thresholds them, so the drawing and both passes agree on
// what counts as foreground.
constexpr int kThreshold = 3;
constexpr int kMinArea = 146; // 1000 um at Aa 5380.1, Exp 1

std::vector<unsigned char> makeFrame(std::mt19937& rng)
{
    std::vector<unsigned char> png;
    // A Huffman-only PNG skips zlib's match search: encoding is quick, the files are larger, and
    // decoding stays part of every pass.
    cv::imencode(".png", DrawBenchFrame(rng, kThreshold), png,
                 { cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_HUFFMAN_ONLY });
    return png;
}

// The least any finder does: decode, threshold, outlines, one area each.
size_t floorPass(const std::vector<unsigned char>& png)
{
    const cv::Mat frame = cv::imdecode(png, cv::IMREAD_GRAYSCALE);
    cv::Mat thresholded, padded;
    cv::threshold(frame, thresholded, kThreshold, 255, cv::THRESH_BINARY);
    // A one-pixel zero border closes the outlines of particles that touch the frame edge. The (-1,
    // -1) offset below shifts the outline points back to frame coordinates.
    cv::copyMakeBorder(thresholded, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    std::vector<std::vector<cv::Point>> contours;
    // RETR_EXTERNAL keeps only outer outlines, so holes inside a particle add no object.
    cv::findContours(padded, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(-1, -1));
    size_t kept = 0;
    for (const auto& c : contours)
        if (cv::contourArea(c) > kMinArea)
            ++kept;
    return kept;
}

size_t finderPass(const std::vector<unsigned char>& png)
{
    const cv::Mat frame = cv::imdecode(png, cv::IMREAD_GRAYSCALE);
    std::list<cv::Mat> vignettes;
    std::list<BlobPosition> positions;
    imgutils::FindBlobs(frame, kThreshold, kMinArea, vignettes, positions);
    // The count is the number of vignettes FindBlobs cuts out; the positions are filled too but
    // not used.
    return vignettes.size();
}

template <typename Pass>
double bestOf(int runs, const std::vector<std::vector<unsigned char>>& frames, Pass pass, size_t& found)
{
    // Returns the best wall time in ms over all runs. found is reset at each run, so it ends with
    // the count from the last run over all frames.
    double best = 1e100;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        found = 0;
        for (const auto& png : frames)
            found += pass(png);
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    cv::setNumThreads(1); // the worker runs one job at a time on one thread
    // A fixed seed draws the same 20 frames every time, so results compare across runs.
    std::mt19937 rng(12345);
    std::vector<std::vector<unsigned char>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(makeFrame(rng));

    size_t floorFound = 0, finderFound = 0;
    const double floorMs = bestOf(5, frames, floorPass, floorFound);
    const double finderMs = bestOf(5, frames, finderPass, finderFound);
    std::printf("floor (decode, threshold, outlines, areas): %.1f ms for %d frames, %.1f frames/s, %zu objects\n",
                floorMs, kFrames, kFrames * 1000.0 / floorMs, floorFound);
    std::printf("blob finder (decode included):              %.1f ms for %d frames, %.1f frames/s, %zu vignettes\n",
                finderMs, kFrames, kFrames * 1000.0 / finderMs, finderFound);
    std::printf("blob finder / floor: %.2f\n", finderMs / floorMs);

    // A project whose sample covers the 20 frames of one sequence.
    QTemporaryDir root;
    const QString dir = root.path() + "/zem6_sn000042lp_2021_bench";
    const QString seq = "20210612-101500";
    for (const char* sub : { "/config", "/meta", "/raw/20210612-101500" })
        QDir().mkpath(dir + sub);
    QByteArray data = "HW_CONF,ZEM6LP0042,0,ACQ_SUP,0,LU0007,1,150,250,,999,30436,2000,2,192.168.0.128,0,100,3,3,"
                      "5380.1,1,73,0.65,20210505,202106141200,ops@example.org\n"
                      "ACQ_CONF,ACQ_SUP,1,1,10,1,0,0,1,0,100,0,1000,1,0,10,0,1000,0,40,ops@example.org,0\n";
    QList<VerifiedZip::Entry> entries;
    for (int i = 0; i < kFrames; ++i) {
        // Names frame i after the sequence: i = 0 gives 20210612-101510-000 and i = 19 gives
        // 20210612-101529-000. Each key becomes img/<key>.png in images.zip and one line of the
        // data file.
        const QByteArray key = QByteArray("20210612-1015") + QByteArray::number(10 + i) + "-000";
        data += key + ",12.5,3.5,1:64,3,120.5,0.25;81,1,98,0.1;\n";
        entries.append({ "img/" + QString::fromLatin1(key) + ".png",
                         QByteArray(reinterpret_cast<const char*>(frames[size_t(i)].data()), int(frames[size_t(i)].size())) });
    }
    // The data file sits beside images.zip in raw/20210612-101500, under the name
    // 20210612-101500_data.txt.
    QFile dataFile(dir + "/raw/" + seq + "/" + seq + "_data.txt");
    dataFile.open(QIODevice::WriteOnly);
    dataFile.write(data);
    dataFile.close();
    QString error;
    if (!VerifiedZip::Write(dir + "/raw/" + seq + "/images.zip", entries, &error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    if (!WriteBenchSample(dir, seq, kFrames)) {
        std::printf("cannot write the sample\n");
        return 1;
    }

    double best = 1e100;
    qint64 archiveBytes = 0;
    for (int run = 0; run < 3; ++run) {
        // Each run builds a new processor, so no state carries over from the previous run; the
        // archive size printed is the one from the last run.
        SampleDataProcessor processor(dir, "bench");
        QElapsedTimer t;
        t.start();
        if (!processor.ProcessImages()) {
            std::printf("ProcessImages failed\n");
            return 1;
        }
        best = std::min(best, t.nsecsElapsed() / 1e6);
        archiveBytes = QFile(processor.imagesZipPath).size();
    }
    // The objects per second reuse the count that finderPass found on the same frames, not a count
    // from ProcessImages.
    std::printf("ProcessImages: %.1f ms for %d frames, %.2f frames/s, %.0f objects/s (%zu objects), archive %lld bytes\n",
                best, kFrames, kFrames * 1000.0 / best, finderFound * 1000.0 / best, finderFound,
                static_cast<long long>(archiveBytes));
    return 0;
}
