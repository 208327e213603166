#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>

class Project;

// The sample editor's writes: a sample's row into the project's sample
// header table, with the discarding of its result archives, and its removal
// with a dated backup of the table and its result folder. The table is
// written whole; when it cannot be written the table in memory is put back
// as it was and nothing else is touched. Results that go are moved aside
// before the table is written and removed after it, so the table never
// points at results that do not match it; what a kill between leaves aside,
// the next save, delete or opening of the project sweeps. GUI thread (the
// open project's table belongs to it).
class SampleStore {
public:
    using Fields = std::map<QByteArray, QString>;

    enum class Results { Keep, Discard };
    // Writes the fields into `row` (-1 appends a new row, whose index `row`
    // then receives) and saves the table; with Discard the sample's particle
    // and vignette archives go (a missing one is no failure). False with the
    // reason when an archive could not be moved or the table could not be
    // written; the table, `row` and the archives are then as they were, but
    // for an archive that could not take its name back, which the reason
    // names with where it stands.
    static bool Save(Project& project, int& row, const Fields& fields, QString* error = nullptr,
                     Results results = Results::Keep);

    // Copies the table file to its dated backup, removes the row and saves
    // the table, and the sample's folder under "vindata" goes (a name that is
    // not a plain folder name removes no folder). False with the reason when
    // the backup could not be written whole, the folder could not be moved
    // or the table could not be written: the row and the folder are then
    // kept, but for a folder that could not take its name back, which the
    // reason names with where it stands. The reason's last line says which.
    static bool Delete(Project& project, int row, const QString& sampleId, QString* error = nullptr,
                       const QDateTime& now = QDateTime::currentDateTime());

    // The table file's name followed by ".backup_" and the local time.
    static QString BackupPath(const QString& tablePath, const QDateTime& when);
};
