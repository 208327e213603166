#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>

class Project;

// The sample editor's writes: a sample's row into the project's sample
// header table, its removal with a dated backup of the table and of the
// sample's result folder, and the discarding of its result archives. The
// table is written whole; when it cannot be written the table in memory is
// put back as it was and nothing else is touched. GUI thread (the open
// project's table belongs to it).
class SampleStore {
public:
    using Fields = std::map<QByteArray, QString>;

    // Writes the fields into `row` (-1 appends a new row, whose index `row`
    // then receives) and saves the table. False with the reason when the
    // table could not be written; the table and `row` are then as they were.
    static bool Save(Project& project, int& row, const Fields& fields, QString* error = nullptr);

    // Copies the table file to its dated backup, removes the row and saves
    // the table, then removes the sample's folder under "vindata" (a name
    // that is not a plain folder name removes no folder). False with the
    // reason when the table could not be written: the row and the folder
    // are then kept.
    static bool Delete(Project& project, int row, const QString& sampleId, QString* error = nullptr,
                       const QDateTime& now = QDateTime::currentDateTime());

    // Removes the sample's particle and vignette archives; a missing one is
    // no failure. False with the files that stayed.
    static bool DiscardResults(const Project& project, const QString& sampleId, QString* error = nullptr);

    // The table file's name followed by ".backup_" and the local time.
    static QString BackupPath(const QString& tablePath, const QDateTime& when);
};
