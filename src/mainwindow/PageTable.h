#pragma once

#include <functional>
#include <initializer_list>

class QTableView;

// The table of a project page: its column widths, rows of a fixed 16 pixels
// and single selection.
class PageTable {
public:
    // The widths are the columns' narrowest: each column widens to show its
    // title and its cells whole as the rows change, the last one filling the
    // view (TableColumnFit).
    static void Setup(QTableView* table, std::initializer_list<int> widths);
    // Runs reload, after which the current row is again the one whose first
    // column reads as before, when there still is one: a page reloaded at
    // the end of a job keeps the operator's place.
    static void ReloadKeepingCurrent(QTableView* table, const std::function<void()>& reload);
};
