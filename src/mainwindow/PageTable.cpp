/*
 * Sets up project-page tables and reloads them without losing the operator's place. Setup fixes
 * the widths, row height and selection once. ReloadKeepingCurrent wraps any model refresh and
 * finds the old row again by its first-column text.
 */
#include "mainwindow/PageTable.h"

#include "core/TableColumnFit.h"

#include <QHeaderView>
#include <QTableView>

void PageTable::Setup(QTableView* table, std::initializer_list<int> widths)
{
    TableColumnFit::Apply(table, std::vector<int>(widths));
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(16);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
}

void PageTable::ReloadKeepingCurrent(QTableView* table, const std::function<void()>& reload)
{
    const QModelIndex current = table->currentIndex();
    // With no current index the key stays empty, so no row is sought after the reload.
    const QString key = current.isValid() ? current.sibling(current.row(), 0).data().toString() : QString();
    const int column = current.column();
    reload();
    if (key.isEmpty() || !table->model())
        return;
    // Only the first exact match counts, so with duplicate keys the topmost row wins, in the old
    // column.
    const QModelIndexList found = table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, key, 1,
                                                         Qt::MatchExactly);
    if (!found.isEmpty())
        table->setCurrentIndex(found[0].sibling(found[0].row(), column));
}
