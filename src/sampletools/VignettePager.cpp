#include "sampletools/VignettePager.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/unzip.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

struct VignettePager::Entry {
    QString name;
    unz64_file_pos position;
};

VignettePager::VignettePager() = default;
VignettePager::~VignettePager() = default;

bool VignettePager::Open(const QString& path)
{
    zip.reset();
    entries.clear();
    auto opened = std::make_unique<QuaZip>(path);
    if (!opened->open(QuaZip::mdUnzip))
        return false;
    // One walk of the directory at opening; a page then goes straight to
    // its entries, however far into a large archive.
    std::vector<Entry> found;
    for (bool more = opened->goToFirstFile(); more; more = opened->goToNextFile()) {
        const QString name = opened->getCurrentFileName();
        if (!name.endsWith(QLatin1String(".png")))
            continue;
        Entry e { name, {} };
        if (unzGetFilePos64(opened->getUnzFile(), &e.position) != UNZ_OK)
            return false;
        found.push_back(e);
    }
    if (opened->getZipError() != UNZ_OK)
        return false;
    lastIndex = opened->getEntriesCount() - 2;
    entries = std::move(found);
    zip = std::move(opened);
    return true;
}

bool VignettePager::IsOpen() const
{
    return zip != nullptr;
}

QString VignettePager::PageText(int from) const
{
    return QStringLiteral("Page %1 of %2").arg(from / PageSize + 1).arg(PageCount());
}

void VignettePager::Next()
{
    if (first / PageSize + 1 < PageCount())
        first += PageSize;
}

void VignettePager::Previous()
{
    first = std::max(0, first - PageSize);
}

cv::Size VignettePager::FitSize(cv::Size image, cv::Size cell)
{
    if (image.width <= cell.width && image.height <= cell.height)
        return image;
    const double s = std::max(double(image.width) / cell.width, double(image.height) / cell.height);
    // A very thin vignette keeps at least one pixel across.
    return cv::Size(std::max(1, int(image.width / s)), std::max(1, int(image.height / s)));
}

QList<VignettePager::Cell> VignettePager::ReadPage(int from, int cellWidth, int cellHeight) const
{
    QList<Cell> cells;
    if (!zip || from < 0 || cellWidth <= 0 || cellHeight <= 0)
        return cells;
    const size_t end = std::min(entries.size(), size_t(from) + PageSize);
    for (size_t i = size_t(from); i < end; ++i) {
        const Entry& e = entries[i];
        Cell cell { e.name, cv::Mat() };
        // QuaZip opens the entry at the directory position set here.
        QByteArray bytes;
        if (zip->goToFirstFile() && unzGoToFilePos64(zip->getUnzFile(), &e.position) == UNZ_OK) {
            QuaZipFile file(zip.get());
            if (file.open(QIODevice::ReadOnly)) {
                bytes = file.readAll();
                file.close();
                if (file.getZipError() != UNZ_OK)
                    bytes.clear();
            }
        }
        if (!bytes.isEmpty()) {
            cv::Mat image;
            try {
                image = cv::imdecode(cv::Mat(1, bytes.size(), CV_8U, bytes.data()), cv::IMREAD_GRAYSCALE);
            } catch (const cv::Exception&) {
                image.release();
            }
            if (!image.empty()) {
                const cv::Size fit = FitSize(image.size(), cv::Size(cellWidth, cellHeight));
                if (fit != image.size())
                    cv::resize(image, cell.image, fit, 0, 0, cv::INTER_LINEAR);
                else
                    cell.image = image;
            }
        }
        cells.append(cell);
    }
    return cells;
}
