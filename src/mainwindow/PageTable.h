#pragma once

#include <initializer_list>

class QTableView;

// The table of a project page: its column widths, rows of a fixed 16 pixels
// and single selection.
class PageTable {
public:
    // A column is never narrower than its header text needs, so that wider
    // fonts than the ones the widths were chosen for do not cut the headers.
    static void Setup(QTableView* table, std::initializer_list<int> widths);
};
