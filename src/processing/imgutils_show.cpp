#include "processing/imgutils.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <opencv2/imgproc.hpp>

namespace imgutils {

void ShowMatInLabel(const cv::Mat& image, QLabel* label)
{
    CV_Assert(image.depth() == CV_8U);
    cv::Mat shown;
    QImage::Format format = QImage::Format_RGB888;
    if (image.channels() == 1) {
        // The viewer and the live camera pass grey frames, which a colour
        // conversion would refuse.
        shown = image.clone();
        format = QImage::Format_Grayscale8;
    } else {
        cv::cvtColor(image, shown, cv::COLOR_BGR2RGB);
    }
    const QImage view(shown.data, shown.cols, shown.rows, int(shown.step), format);
    // fromImage copies the pixels, so shown may go when this returns.
    label->setPixmap(QPixmap::fromImage(view));
}

} // namespace imgutils
