/*
 * Pages through the PNG entries of a zip archive opened with QuaZip, decoding each as an 8-bit
 * grey OpenCV image shrunk to a cell. Open drops any previous archive and index, then stores
 * lastIndex, from which the page count is derived. ReadPage first calls Index, which walks the
 * archive's directory only as far as the requested page needs and records each PNG entry's
 * directory position. ReadPage then jumps straight to those positions to read the bytes. The walk
 * resumes from the last entry it visited, so each directory record is walked at most once per
 * open.
 */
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
    // The old archive and index are dropped before the open is tried, so a failed open leaves
    // nothing held.
    zip.reset();
    entries.clear();
    walked.reset();
    walkDone = false;
    auto opened = std::make_unique<QuaZip>(path);
    if (!opened->open(QuaZip::mdUnzip))
        return false;
    // For example, an archive of 20 entries gives 18, and PageCount gives 18 / 9 + 1 = 3.
    lastIndex = opened->getEntriesCount() - 2;
    zip = std::move(opened);
    return true;
}

void VignettePager::Index(size_t count) const
{
    if (!zip || walkDone || entries.size() >= count)
        return;
    bool more = zip->goToFirstFile();
    // A walk that stopped earlier jumps back to the last entry it visited and steps one past it.
    // If the jump fails, more is false and the walk is marked done.
    if (more && walked)
        more = unzGoToFilePos64(zip->getUnzFile(), &walked->position) == UNZ_OK && zip->goToNextFile();
    for (; more; more = zip->goToNextFile()) {
        auto e = std::make_unique<Entry>();
        e->name = zip->getCurrentFileName();
        // An entry whose directory position cannot be read ends the walk for good.
        if (unzGetFilePos64(zip->getUnzFile(), &e->position) != UNZ_OK)
            break;
        const bool png = e->name.endsWith(QLatin1String(".png"));
        if (png)
            entries.push_back(*e);
        // Non-PNG entries are remembered too, so a resumed walk does not visit them again.
        walked = std::move(e);
        // Returning here leaves walkDone false, so the next call carries on from this entry.
        if (png && entries.size() >= count)
            return;
    }
    walkDone = true;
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
    // For example, with 3 pages and first at 18 the page number is 3, so first stays put.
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
    // The larger ratio makes both sides fit. For example, 400x100 in a 100x100 cell gives s = 4
    // and a 100x25 result.
    const double s = std::max(double(image.width) / cell.width, double(image.height) / cell.height);
    // A very thin vignette keeps at least one pixel across.
    return cv::Size(std::max(1, int(image.width / s)), std::max(1, int(image.height / s)));
}

QList<VignettePager::Cell> VignettePager::ReadPage(int from, int cellWidth, int cellHeight) const
{
    QList<Cell> cells;
    if (!zip || from < 0 || cellWidth <= 0 || cellHeight <= 0)
        return cells;
    Index(size_t(from) + PageSize);
    // A from beyond the known entries gives an empty range and no cells.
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
                // An error reported on close discards the bytes, and the cell keeps an empty
                // image.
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
                // Only a shrink copies pixels; an image that already fits shares the decoded Mat.
                if (fit != image.size())
                    cv::resize(image, cell.image, fit, 0, 0, cv::INTER_LINEAR);
                else
                    cell.image = image;
            }
        }
        // A cell whose entry did not read or decode is still returned with its name.
        cells.append(cell);
    }
    return cells;
}
