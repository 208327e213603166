#pragma once

#include "core/FolderLock.h"
#include "project/ProjectFolderInfo.h"
#include "project/RAMCsv.h"

#include <QDir>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class QSettings;

// The open project in memory: its folder, its sample header table and the
// signals that keep the windows in step when the project, its samples, the
// connected instrument or its configuration change. Other objects make
// g_Project emit these signals; connections are automatic, so a signal
// emitted on the worker thread reaches GUI receivers queued.
class Project : public QObject {
    Q_OBJECT
public:
    explicit Project(QObject* parent = nullptr);
    ~Project() override;

    // The columns of the sample header table whose blank cells read "nan".
    static QStringList MetaNanColumns();
    // The 27 columns of a new sample header table, in order.
    static QStringList MetaColumns();

    // Closes the open project and opens the folder; an empty path only
    // closes. Without skipSensorCheck (GUI thread only) the connected
    // instrument is identified first and a folder of another instrument is
    // refused. The open project (g_Project) holds its folder against other
    // running programs until it closes, and refuses a folder one of them
    // holds (heldElsewhere then says so). Always ends by emitting
    // ProjectLoaded.
    void Load(const QString& folder, bool skipSensorCheck);

    static ProjectFolderInfo ParseFolderName(const QString& nameOrPath);
    QString GetSN() const;
    QString GetCruiseAcronym() const;

    // The cruise information file, or null when no project is open (nothing
    // is ever read or written outside a project folder).
    std::unique_ptr<QSettings> GetCruiseInfo() const;
    // Writes the keys into the cruise information file through a temporary
    // file; false with the reason when no project is open or the write failed,
    // the old file then being left as it was.
    bool SaveCruiseInfo(const QMap<QString, QString>& values, QString* error = nullptr) const;

    // The paths below are empty when no project is open or the sample id is
    // not a plain name.
    QString GetMetaHeaderPath() const;
    QString GetParticuleZipPath(const QString& sampleId) const;
    QString GetImagesZipPath(const QString& sampleId) const;
    bool ParticuleZipExists(const QString& sampleId) const;
    bool ImagesZipExists(const QString& sampleId) const;
    // The "results" folder, created on first use. Throws std::runtime_error
    // when no project is open or the folder cannot be made.
    QDir GetResultsDir() const;

    QString path;       // absolute folder path with '/' separators; empty when none is open
    QString folderName; // last component of path
    RAMCsv meta;        // sample header table, separator ";"
    bool isZem5 = false; // folder of the older instrument model ("zem5" prefix)
    // Why the last Load refused its folder because another running program
    // holds it (open there, or its jobs at work in it), for the operator;
    // empty otherwise.
    QString heldElsewhere;

signals:
    void ProjectLoaded();
    void ProjectUpdated();
    void SamplesUpdated();
    void SensorUpdated();
    void SensorModeUpdated();

private:
    // Takes the folder for the open project; false when another running
    // program holds it.
    bool TakeFolder(const QString& folder);
    // config/cruise_info.txt of the open project; the callers check that one is open.
    QString CruiseInfoPath() const;
    QString SampleFile(const QString& sampleId, const QString& suffix) const;

    // Two programs on one project would each take the other's work in
    // progress for a killed program's leftovers, and each write its own
    // copy of the sample table over the other's.
    FolderLock folderLock;
};

// The one project of the GUI, created by the main window; never replaced.
extern Project* g_Project;
