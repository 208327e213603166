#pragma once

#include <QObject>

#include <vector>

class QTableView;

// Gives a table's columns the width their title and cells need, never less
// than a floor, each at most the view's width; the last column fills what
// is left of the view. Where the columns would run past the view's edge,
// the floors give way first, each column down to what it needs, so that the
// last ones stay in view when the texts allow it. The widths follow the rows:
// they are measured again whenever the rows or the titles change, and laid
// again when the view is resized. A width the operator sets by dragging a
// column's edge is kept until the rows change.
class TableColumnFit : public QObject {
public:
    // Fits the view's columns from now on; the view owns the fitter.
    // floors[c] is column c's narrowest width (columns past the list: none).
    static TableColumnFit* Apply(QTableView* view, std::vector<int> floors = {});

    // The width column c needs to show its title and every cell whole
    // (the floor not included).
    static int Need(const QTableView* view, int column);

private:
    TableColumnFit(QTableView* view, std::vector<int> floors);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Measures again soon, once for a burst of changes (a grid refilled
    // cell by cell).
    void Schedule();
    void Measure();
    void Lay();

    QTableView* view;
    QObject* viewport;
    std::vector<int> floors;
    std::vector<int> needs; // what each column's title and cells need
    std::vector<int> widths; // the same, floor included
    bool scheduled = false;
    bool laying = false;
};
