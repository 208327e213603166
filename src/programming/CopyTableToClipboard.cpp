/*
 * Turns a table into tab-separated text and puts it on the system clipboard; TableText builds the
 * string and CopyTableToClipboard only forwards it.
 */
#include "programming/CopyTableToClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QTableWidget>

QString TableText(const QTableWidget* table)
{
    QString text;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            // The TAB goes before every cell but the first, so an empty cell still keeps its place
            // in the row.
            if (c > 0)
                text += QLatin1Char('\t');
            if (const QTableWidgetItem* item = table->item(r, c))
                text += item->text();
        }
        text += QLatin1Char('\n');
    }
    return text;
}

void CopyTableToClipboard(const QTableWidget* table)
{
    QApplication::clipboard()->setText(TableText(table), QClipboard::Clipboard);
}
