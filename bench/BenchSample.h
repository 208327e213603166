#pragma once

#include "project/RAMCsv.h"

#include <QFile>
#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

// The vignette settings and the one sample row ("bench", every frame of the
// sequence) that the image benches process; false when a file cannot be written.
inline bool WriteBenchSample(const QString& dir, const QString& seq, int frames)
{
    QFile settings(dir + "/config/compute_vignette.txt");
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[vignette]\r\nscalebarsize_mm=1\r\n");
    settings.close();
    RAMCsv meta(";");
    meta.SetColumns({ "profileid", "filename", "firstimage", "endimg", "constantdepth" });
    const uint32_t row = meta.AddRow();
    meta.SetValue(row, "profileid", "bench");
    meta.SetValue(row, "filename", seq);
    meta.SetValue(row, "firstimage", "0");
    meta.SetValue(row, "endimg", QString::number(frames - 1));
    return meta.SaveFile(dir + "/meta/zem6_header_sn000042lp_2021_bench.txt");
}

// A synthetic 2464 x 2056 frame: a dark background never above backgroundMax,
// 120 filled ellipses of every size and grey and 3000 specks of 1 to 3 pixels.
inline cv::Mat DrawBenchFrame(std::mt19937& rng, int backgroundMax)
{
    cv::Mat frame(2056, 2464, CV_8UC1);
    cv::randu(frame, 0, backgroundMax + 1);
    std::uniform_int_distribution<int> x(0, 2463), y(0, 2055), axis(6, 40), grey(20, 220), angle(0, 179);
    for (int i = 0; i < 120; ++i)
        cv::ellipse(frame, cv::Point(x(rng), y(rng)), cv::Size(axis(rng), axis(rng)), angle(rng), 0, 360,
                    cv::Scalar(grey(rng)), cv::FILLED, cv::LINE_8);
    std::uniform_int_distribution<int> speck(1, 3);
    for (int i = 0; i < 3000; ++i)
        cv::rectangle(frame, cv::Rect(x(rng), y(rng), speck(rng), speck(rng)), cv::Scalar(grey(rng)), cv::FILLED);
    return frame;
}
