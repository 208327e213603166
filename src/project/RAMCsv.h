#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// A table of text cells held wholly in memory, read from and written to a
// delimited text file, addressed by row index and column name. Never throws:
// bad column names or rows are reported on qDebug, and GetValue hands the
// report back in place of the cell.
class RAMCsv {
public:
    explicit RAMCsv(const QString& separator);

    // Replaces the table by the file's content. Reads UTF-8 when the file is
    // valid UTF-8, else Windows-1252 (tables written on Windows). False when
    // the file cannot be opened; the table is then empty.
    bool LoadFile(const QString& path);
    // Writes the whole table as UTF-8 with CR LF line ends, through a
    // temporary file renamed over the old one only when complete. False when
    // the file cannot be written, with the file system's reason; the old
    // file is then left as it was.
    bool SaveFile(const QString& path, QString* reason = nullptr);

    uint32_t AddRow();
    void RemoveRow(uint32_t row);
    int Locate(const QString& column, const QString& value) const;
    QString GetValue(uint32_t row, const QString& column) const;
    void SetValue(uint32_t row, const QString& column, const QString& value);
    void AddColumn(const QString& name);
    void SetColumns(const QStringList& names);
    QMap<QString, int> CountValues(const QString& column) const;
    void FillNan();

    QList<QStringList> rows;
    QStringList header;
    QMap<QString, uint32_t> columnIndex;
    QString separator; // set by the constructor, never changed
    QStringList nanColumns;

private:
    void RebuildIndex();
};
