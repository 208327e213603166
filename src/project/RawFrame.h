#pragma once

#include <QString>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

// A raw camera frame as the instrument stores it (".raw" files): its size
// tells its layout. The image taken from either layout is 2056 rows by 2464
// columns of 8-bit grey.
class RawFrame {
public:
    // 2056 rows of 2464 bytes, top row first, then 16 bytes that are not image.
    static constexpr int64_t PlainSize = 5066000;
    // 2067 rows of 2480 bytes: the image is rows 11 to 2066, columns 0 to 2463.
    static constexpr int64_t WideSize = 5126160;

    // The image inside the file's bytes, without a copy (it points into data);
    // an empty matrix for a size of neither layout.
    static cv::Mat View(const char* data, int64_t size);

    // Encodes the frame as a single-channel 8-bit PNG with the Huffman-only
    // strategy, which keeps these large frames fast to encode. False, png
    // untouched, for a size of neither layout.
    static bool ToPng(const char* data, int64_t size, std::vector<unsigned char>& png);

    // Whether a listed name is a raw frame, and the name of its PNG (every
    // ".raw" in it becomes ".png").
    static bool IsRawName(const QString& name);
    static QString PngName(const QString& rawName);
};
