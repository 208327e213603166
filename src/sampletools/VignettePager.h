#pragma once

#include <QList>
#include <QString>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class QuaZip;

// Pages through the PNG entries of a sample's images archive nine at a
// time, read-only. No widget: the viewer shows what it returns.
class VignettePager {
public:
    static const int PageSize = 9;

    struct Cell {
        QString name;  // the entry's name
        cv::Mat image; // 8-bit grey, shrunk to the cell; empty when the entry does not decode
    };

    VignettePager();
    ~VignettePager();
    VignettePager(const VignettePager&) = delete;
    VignettePager& operator=(const VignettePager&) = delete;

    // Closes the archive held, then opens the one at path. False when it
    // cannot be read; no archive is held then.
    bool Open(const QString& path);
    bool IsOpen() const;

    // The number of entries of the archive minus 2: the page count is
    // lastIndex / 9 + 1 (the archive holds two files besides its vignettes).
    int LastIndex() const { return lastIndex; }
    int PageCount() const { return lastIndex / PageSize + 1; }
    // The ordinal among the PNG entries of the page's first vignette.
    int First() const { return first; }
    void SetFirst(int value) { first = value; }
    // "Page %1 of %2" for the page that begins at first.
    QString PageText(int first) const;
    // Forward one page unless on the last; back one page, not below the first.
    void Next();
    void Previous();

    // The vignettes of ordinals first ... first + 8 (fewer at the end of the
    // archive), each shrunk to fit cellWidth x cellHeight. No archive or a
    // cell of no size: no vignettes.
    QList<Cell> ReadPage(int first, int cellWidth, int cellHeight) const;

    // The size an image of that size takes in a cell: shrunk keeping its
    // proportions when it is larger, never enlarged.
    static cv::Size FitSize(cv::Size image, cv::Size cell);

private:
    struct Entry;
    // Walks the archive's directory on from where the last walk stopped,
    // until it knows count PNG entries or reaches the end.
    void Index(size_t count) const;

    std::unique_ptr<QuaZip> zip;
    // The PNG entries known so far, in archive order: a page reads the
    // directory only as far as its last vignette, and only once.
    mutable std::vector<Entry> entries;
    mutable std::unique_ptr<Entry> walked; // the last entry walked, of any name
    mutable bool walkDone = false;
    int lastIndex = -2;
    int first = 0;
};
