#include "core/TableColumnFit.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// The options the view gives its delegate to paint a cell.
QStyleOptionViewItem CellOption(const QTableView* view)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.state &= ~QStyle::State_MouseOver;
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = view->textElideMode();
    const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.showDecorationSelected = view->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, view);
    option.widget = view;
    return option;
}

int LastVisibleColumn(const QHeaderView* header)
{
    for (int v = header->count() - 1; v >= 0; --v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical))
            return logical;
    }
    return -1;
}
}

TableColumnFit* TableColumnFit::Apply(QTableView* view, std::vector<int> floors)
{
    return new TableColumnFit(view, std::move(floors));
}

TableColumnFit::TableColumnFit(QTableView* view_, std::vector<int> floors_)
    : QObject(view_)
    , view(view_)
    , floors(std::move(floors_))
{
    QHeaderView* header = view->horizontalHeader();
    header->setStretchLastSection(false);
    if (QAbstractItemModel* model = view->model()) {
        const auto later = [this] { Schedule(); };
        connect(model, &QAbstractItemModel::modelReset, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::rowsRemoved, this, later);
        connect(model, &QAbstractItemModel::columnsInserted, this, later);
        connect(model, &QAbstractItemModel::columnsRemoved, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        connect(model, &QAbstractItemModel::headerDataChanged, this, later);
    }
    // A column the operator drags keeps its width; the last one still
    // fills the view.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (laying || column < 0 || size_t(column) >= widths.size())
            return;
        widths[size_t(column)] = size;
        needs[size_t(column)] = size;
        if (column != LastVisibleColumn(view->horizontalHeader()))
            Lay();
    });
    viewport = view->viewport();
    viewport->installEventFilter(this);
    Measure();
}

int TableColumnFit::Need(const QTableView* view, int column)
{
    int need = view->horizontalHeader()->sectionSizeHint(column);
    const QAbstractItemModel* model = view->model();
    if (!model)
        return need;
    // The widest text picks the cell; the delegate then measures that cell
    // with its margins, as it does to paint it.
    const QModelIndex root = view->rootIndex();
    const QFontMetrics viewMetrics(view->font());
    QModelIndex widest;
    int widestAdvance = -1;
    for (int row = 0; row < model->rowCount(root); ++row) {
        if (view->isRowHidden(row))
            continue;
        const QModelIndex index = model->index(row, column, root);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QVariant font = index.data(Qt::FontRole);
        const int advance = font.canConvert<QFont>() ? QFontMetrics(font.value<QFont>()).horizontalAdvance(text)
                                                     : viewMetrics.horizontalAdvance(text);
        if (advance > widestAdvance) {
            widestAdvance = advance;
            widest = index;
        }
    }
    if (widest.isValid()) {
        if (const QAbstractItemDelegate* delegate = view->itemDelegate(widest))
            need = std::max(need, delegate->sizeHint(CellOption(view), widest).width() + (view->showGrid() ? 1 : 0));
    }
    return need;
}

bool TableColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    // The view may be half destroyed when its viewport hears of it: only
    // the viewport's pointer is compared, the view itself is not called.
    // A viewport resized while hidden tells its last width only as it shows.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == viewport)
        Lay();
    return QObject::eventFilter(watched, event);
}

void TableColumnFit::Schedule()
{
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, this, [this] {
        scheduled = false;
        Measure();
    });
}

void TableColumnFit::Measure()
{
    const int columns = view->horizontalHeader()->count();
    needs.assign(size_t(columns), 0);
    widths.assign(size_t(columns), 0);
    for (int c = 0; c < columns; ++c) {
        const int floor = size_t(c) < floors.size() ? floors[size_t(c)] : 0;
        needs[size_t(c)] = Need(view, c);
        widths[size_t(c)] = std::max(floor, needs[size_t(c)]);
    }
    Lay();
}

void TableColumnFit::Lay()
{
    QHeaderView* header = view->horizontalHeader();
    const int last = LastVisibleColumn(header);
    // A scroll bar that comes or goes while the columns are laid resizes
    // the viewport: the sections set so far are not the operator's.
    if (last < 0 || laying)
        return;
    // Before the view is shown its viewport has no width of its own yet.
    const int room = view->isVisible() ? view->viewport()->width() : INT_MAX;
    const int count = std::min(header->count(), int(widths.size()));
    std::vector<int> laid(size_t(count), 0);
    long long total = 0;
    long long spare = 0; // what the floors add to the needs
    for (int c = 0; c < count; ++c) {
        if (header->isSectionHidden(c))
            continue;
        laid[size_t(c)] = std::min(widths[size_t(c)], room);
        total += laid[size_t(c)];
        spare += laid[size_t(c)] - std::min(needs[size_t(c)], room);
    }
    // Past the view's edge: each floor gives way, in proportion to what it
    // adds, until the columns fit or every column is down to its need.
    if (room != INT_MAX && total > room && spare > 0) {
        const double share = std::min(1.0, double(total - room) / double(spare));
        for (int c = 0; c < count; ++c) {
            if (header->isSectionHidden(c))
                continue;
            const int over = laid[size_t(c)] - std::min(needs[size_t(c)], room);
            laid[size_t(c)] -= int(std::ceil(over * share));
        }
    }
    laying = true;
    int used = 0;
    for (int c = 0; c < count; ++c) {
        if (c == last || header->isSectionHidden(c))
            continue;
        header->resizeSection(c, laid[size_t(c)]);
        used += laid[size_t(c)];
    }
    if (last < count) {
        const int width = laid[size_t(last)];
        header->resizeSection(last, room == INT_MAX ? width : std::max(width, room - used));
    }
    laying = false;
}
