/*
 * Keeps a separator-delimited table in memory as a header, an index from name to position, and
 * rows of text cells. Rows may be shorter than the header, so every accessor checks the cell
 * position against the row's own length. LoadFile and SaveFile both run FillNan, which writes
 * "nan" into blank cells of the nanColumns columns. Unknown columns or rows are logged through
 * qDebug, and GetValue returns its error text in place of a value.
 */
#include "project/RAMCsv.h"

#include "core/SafeFile.h"

#include <QDebug>
#include <QFile>
#include <QTextCodec>
#include <QVector>

namespace {

QString DecodeTableText(const QByteArray& bytes)
{
    QByteArray body = bytes;
    // The byte order mark is dropped first; otherwise it would become part of the first column
    // name.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(body.constData(), body.size(), &state);
    // A single undecodable sequence sends the whole text through Windows-1252 instead.
    if (state.invalidChars == 0)
        return utf8;
    // Projects made on Windows hold "°" and "µ" as single bytes.
    return QTextCodec::codecForName("Windows-1252")->toUnicode(body);
}

} // namespace

RAMCsv::RAMCsv(const QString& sep) : separator(sep) {}

void RAMCsv::RebuildIndex()
{
    columnIndex.clear();
    for (int i = 0; i < header.size(); ++i) {
        header[i] = header[i].trimmed();
        // Example: header "a; b ;a" becomes "a", "b", "a", with "a" at position 2 and "b" at
        // position 1.
        columnIndex[header[i]] = uint32_t(i); // a later duplicate wins
    }
}

bool RAMCsv::LoadFile(const QString& path)
{
    header.clear();
    columnIndex.clear();
    rows.clear();

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("RAMCsv::LoadFile can't open file %1 %2").arg(path, f.errorString());
        return false;
    }
    const QStringList lines = DecodeTableText(f.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1); // the CR of a CR LF end is no part of a value
        if (i == 0) {
            // Empty parts are kept so that cells keep their positions: "x;;y" gives three cells.
            header = line.split(separator, Qt::KeepEmptyParts);
            RebuildIndex();
            continue;
        }
        // A file ending in a line break gives a last empty item, which stops the loop here instead
        // of adding an empty row. Any lines after an empty line are dropped.
        if (line.isEmpty())
            break; // reading stops at the first empty line
        rows.append(line.split(separator, Qt::KeepEmptyParts));
    }
    FillNan();
    return true;
}

bool RAMCsv::SaveFile(const QString& path, QString* reason)
{
    // The table takes its "nan" cells only once they are on disk.
    RAMCsv filled(*this);
    filled.FillNan();
    // Lines end in CR LF and the text is written as UTF-8, whatever encoding the file was read in.
    QString text = header.join(separator) + QStringLiteral("\r\n");
    for (const QStringList& row : qAsConst(filled.rows))
        text += row.join(separator) + QStringLiteral("\r\n");
    QString error;
    switch (SafeFile::Write(path, text.toUtf8(), &error)) {
    case SafeFile::Result::Ok:
        // Only the rows are taken back; FillNan leaves the header unchanged.
        rows = filled.rows;
        return true;
    case SafeFile::Result::OpenFailed:
        qDebug().noquote() << QStringLiteral("RAMCsv::SaveFile can't open file %1 %2").arg(path, error);
        break;
    case SafeFile::Result::WriteFailed:
        qDebug().noquote() << QStringLiteral("RAMCsv::SaveFile can't write file %1 %2").arg(path, error);
        break;
    }
    if (reason)
        *reason = error;
    return false;
}

uint32_t RAMCsv::AddRow()
{
    // The new row gets one empty cell per column; its nan columns get "nan" only at the next save.
    QStringList row;
    for (int i = 0; i < header.size(); ++i)
        row << QString();
    rows.append(row);
    return uint32_t(rows.size() - 1);
}

void RAMCsv::RemoveRow(uint32_t row)
{
    if (row >= uint32_t(rows.size())) {
        qDebug().noquote() << QStringLiteral("Invalid row id %1>=%2").arg(row).arg(rows.size());
        return;
    }
    rows.removeAt(int(row));
}

int RAMCsv::Locate(const QString& column, const QString& value) const
{
    const auto it = columnIndex.constFind(column);
    if (it == columnIndex.constEnd()) {
        qDebug().noquote() << QStringLiteral("RAMCsv::Locate Invalid column name");
        return -1;
    }
    const int c = int(*it);
    for (int r = 0; r < rows.size(); ++r) {
        // The first matching row wins; short rows that lack the column are passed over.
        if (c < rows[r].size() && rows[r][c] == value)
            return r;
    }
    return -1;
}

QString RAMCsv::GetValue(uint32_t row, const QString& column) const
{
    const auto it = columnIndex.constFind(column);
    // The error text comes back as if it were the cell's value.
    if (it == columnIndex.constEnd())
        return QStringLiteral("Invalid column name");
    if (row >= uint32_t(rows.size()))
        return QStringLiteral("Invalid row id %1>=%2").arg(row).arg(rows.size());
    const QStringList& cells = rows[int(row)];
    if (*it >= uint32_t(cells.size()))
        return QStringLiteral("Missing colmun id R%1C%2").arg(row).arg(*it);
    return cells[int(*it)];
}

void RAMCsv::SetValue(uint32_t row, const QString& column, const QString& value)
{
    const auto it = columnIndex.constFind(column);
    if (it == columnIndex.constEnd()) {
        qDebug().noquote() << QStringLiteral("Invalid column name");
        return;
    }
    if (row >= uint32_t(rows.size())) {
        qDebug().noquote() << QStringLiteral("Invalid row id %1>=%2").arg(row).arg(rows.size());
        return;
    }
    QStringList& cells = rows[int(row)];
    if (*it >= uint32_t(cells.size())) {
        qDebug().noquote() << QStringLiteral("Missing colmun id R%1C%2").arg(row).arg(*it);
        return;
    }
    // Values are stored trimmed.
    cells[int(*it)] = value.trimmed();
}

void RAMCsv::AddColumn(const QString& name)
{
    const QString n = name.trimmed();
    // A name that is already present, after trimming, leaves the table unchanged.
    if (columnIndex.contains(n))
        return;
    columnIndex[n] = uint32_t(header.size());
    header.append(n);
    for (QStringList& row : rows)
        row.append(QString()); // at the row's own end, as a short row has it
}

void RAMCsv::SetColumns(const QStringList& names)
{
    // All rows are dropped, and RebuildIndex trims the names kept in the header.
    header = names;
    rows.clear();
    RebuildIndex();
}

QMap<QString, int> RAMCsv::CountValues(const QString& column) const
{
    QMap<QString, int> counts;
    const auto it = columnIndex.constFind(column);
    if (it == columnIndex.constEnd()) {
        qDebug().noquote() << QStringLiteral("RAMCsv::Locate Invalid column name");
        return counts;
    }
    for (const QStringList& row : rows) {
        // Short rows are not counted; blank cells are counted under the empty key.
        if (*it < uint32_t(row.size()))
            ++counts[row[int(*it)]];
    }
    return counts;
}

void RAMCsv::FillNan()
{
    // The nan columns' positions, found once for the table rather than per cell.
    QVector<int> positions;
    for (int c = 0; c < header.size(); ++c) {
        if (nanColumns.contains(header[c]))
            positions.append(c);
    }
    if (positions.isEmpty())
        return;
    for (QStringList& row : rows) {
        for (const int c : qAsConst(positions)) {
            // The positions ascend in header order, so once one is past the row's end, all later
            // ones are too.
            if (c >= row.size())
                break; // a short row lacks this cell and the later ones
            // A cell holding only blanks also becomes "nan".
            if (row.at(c).trimmed().isEmpty())
                row[c] = QStringLiteral("nan");
        }
    }
}
