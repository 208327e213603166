#pragma once

#include <QString>

class QTableWidget;

// The table as text: the displayed texts of each row's cells separated by a
// TAB (nothing for a cell without an item), every row ended by a line feed,
// no header row.
QString TableText(const QTableWidget* table);
// Puts TableText on the system clipboard.
void CopyTableToClipboard(const QTableWidget* table);
