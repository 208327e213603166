#include "mainwindow/PageTable.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

void PageTable::Setup(QTableView* table, std::initializer_list<int> widths)
{
    QHeaderView* header = table->horizontalHeader();
    int column = 0;
    for (int width : widths) {
        table->setColumnWidth(column, std::max(width, header->sectionSizeHint(column)));
        ++column;
    }
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(16);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
}
