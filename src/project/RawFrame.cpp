/*
 * Turns the bytes of a raw instrument frame into an 8-bit grey image and a PNG. View chooses the
 * layout by the byte count alone and wraps the caller's buffer with a row stride, so no pixel is
 * copied and the buffer must outlive the matrix; ToPng encodes that view.
 */
#include "project/RawFrame.h"

#include "instrument/InterfaceCameraDownload.h"

#include <opencv2/imgcodecs.hpp>

namespace {
constexpr int kWideRowBytes = 2480;
constexpr int kWideTopRows = 11;
}

cv::Mat RawFrame::View(const char* data, int64_t size)
{
    auto* bytes = reinterpret_cast<uchar*>(const_cast<char*>(data));
    const int rows = InterfaceCamera::FrameRows;
    const int columns = InterfaceCamera::FrameColumns;
    if (size == PlainSize)
        return cv::Mat(rows, columns, CV_8UC1, bytes, size_t(columns));
    if (size == WideSize)
        return cv::Mat(rows, columns, CV_8UC1, bytes + kWideTopRows * kWideRowBytes, size_t(kWideRowBytes));
    return cv::Mat();
}

bool RawFrame::ToPng(const char* data, int64_t size, std::vector<unsigned char>& png)
{
    const cv::Mat image = View(data, size);
    if (image.empty())
        return false;
    return cv::imencode(".png", image, png, { cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_HUFFMAN_ONLY });
}

bool RawFrame::IsRawName(const QString& name)
{
    return name.endsWith(QLatin1String(".raw"));
}

QString RawFrame::PngName(const QString& rawName)
{
    QString name = rawName;
    return name.replace(QLatin1String(".raw"), QLatin1String(".png"));
}
