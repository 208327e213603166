#include "project/Project.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafeIniFile.h"
#include "core/SafePath.h"
#include "instrument/InstrumentEvents.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "project/CThWorker.h"
#include "project/ProjectLeftovers.h"
#include "project/ProjectRecovery.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <stdexcept>

Project* g_Project = nullptr;

namespace {
void trace(const QString& text, int level = PelTraceMgrLevel::Information)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, QStringLiteral("Project"), text);
}
}

Project::Project(QObject* parent) : QObject(parent), meta(QStringLiteral(";"))
{
    meta.nanColumns = MetaNanColumns();
    // The instrument layer knows no project: the open one (g_Project) passes
    // its reports on, in the thread that made them, and tells it its folder.
    connect(InstrumentEvents::Instance(), &InstrumentEvents::SensorModeUpdated, this, [this] {
        if (g_Project == this)
            emit SensorModeUpdated();
    }, Qt::DirectConnection);
    // Set once: private projects are also made on the worker thread, and a
    // write there would race with the readers on the GUI thread.
    static const bool pathSourceSet = [] {
        ParamMgt::SetOpenProjectPathSource([] { return g_Project ? g_Project->path : QString(); });
        return true;
    }();
    Q_UNUSED(pathSourceSet)
}

Project::~Project() = default;

QStringList Project::MetaNanColumns()
{
    return {QStringLiteral("aa"),           QStringLiteral("exp"),         QStringLiteral("bottomdepth"),
            QStringLiteral("firstimage"),   QStringLiteral("volimage"),    QStringLiteral("winddir"),
            QStringLiteral("windspeed"),    QStringLiteral("seastate"),    QStringLiteral("nebuloussness"),
            QStringLiteral("endimg"),       QStringLiteral("integrationtime"), QStringLiteral("pixelsize")};
}

QStringList Project::MetaColumns()
{
    return {QStringLiteral("cruise"),      QStringLiteral("ship"),           QStringLiteral("filename"),
            QStringLiteral("profileid"),   QStringLiteral("bottomdepth"),    QStringLiteral("ctdrosettefilename"),
            QStringLiteral("latitude"),    QStringLiteral("longitude"),      QStringLiteral("firstimage"),
            QStringLiteral("volimage"),    QStringLiteral("aa"),             QStringLiteral("exp"),
            QStringLiteral("dn"),          QStringLiteral("winddir"),        QStringLiteral("windspeed"),
            QStringLiteral("seastate"),    QStringLiteral("nebuloussness"),  QStringLiteral("comment"),
            QStringLiteral("endimg"),      QStringLiteral("yoyo"),           QStringLiteral("stationid"),
            QStringLiteral("sampletype"),  QStringLiteral("integrationtime"), QStringLiteral("argoid"),
            QStringLiteral("pixelsize"),   QStringLiteral("sampledatetime"), QStringLiteral("constantdepth")};
}

void Project::Load(const QString& requested, bool skipSensorCheck)
{
    // A copy: the folder may be this project's own path, cleared below.
    const QString folder = requested;
    // The folder stays held until the end: opened again, it is never free
    // for another program in between.
    FolderLock previous = std::move(folderLock);
    heldElsewhere.clear();
    path.clear();
    folderName.clear();
    meta.header.clear();
    meta.columnIndex.clear();
    meta.rows.clear();
    isZem5 = false;

    QString given = folder;
    const QString shownName = QFileInfo(QDir::cleanPath(folder)).fileName();
    // The instrument check belongs to the GUI's project: identify the
    // instrument and refuse a folder of another one.
    const bool checkSensor = !given.isEmpty() && !skipSensorCheck;
    if (checkSensor) {
        InterfaceCamera::ConnectSensor();
        const QString sn = QString::fromStdString(InterfaceCamera::SensorSN);
        if (!sn.isEmpty() && sn.toLower() != ParseFolderName(given).sn.toLower()) {
            trace(QStringLiteral("Project %1 can't be loaded because is not related to sensor %2").arg(shownName, sn));
            given.clear();
        } else if (sn.isEmpty()) {
            ParamMgt::ClearSensorConfig();
        }
    }

    QString absolute;
    if (!given.isEmpty()) {
        absolute = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        if (!QFileInfo(absolute).isDir()) {
            trace(QStringLiteral("Project %1 : Directory not found").arg(shownName));
            absolute.clear();
        } else if (!QFileInfo(absolute + QStringLiteral("/config")).isDir()) {
            trace(QStringLiteral("Project %1 : Is not valid, Subdirectory 'config' not found").arg(shownName));
            absolute.clear();
        } else if (g_Project == this && !TakeFolder(absolute)) {
            absolute.clear();
        }
    }

    if (!absolute.isEmpty()) {
        path = absolute;
        folderName = QFileInfo(absolute).fileName();
        // What writes cut off by the end of the program left aside goes
        // when the project is opened.
        if (g_Project == this)
            ProjectLeftovers::Sweep(path);
        isZem5 = folderName.startsWith(QLatin1String("zem5"));
        // A project without samples yet has no table: that is no failed read,
        // so the table is not even tried. Nothing is written.
        const QString metaPath = GetMetaHeaderPath();
        if (!QFileInfo::exists(metaPath) || !meta.LoadFile(metaPath))
            meta.SetColumns(MetaColumns());
        // Tables written before these columns existed get them, empty.
        const QStringList later = MetaColumns().mid(21);
        for (const QString& column : later)
            meta.AddColumn(column);
        // What a kill between two steps of an operation left is finished or
        // undone before the pages and the configuration read the project.
        if (g_Project == this)
            ProjectRecovery::AfterInterruptedOperations(*this, g_Worker);
        // Without an instrument the project's configuration becomes the current one.
        if (checkSensor && InterfaceCamera::SensorSN.empty())
            ParamMgt::LoadProjectConfig(&ParamMgt::SensorHwConf, &ParamMgt::SensorAcqConf,
                                        &ParamMgt::SensorTimetable, path);
    }
    previous.Release();
    emit ProjectLoaded();
}

bool Project::TakeFolder(const QString& folder)
{
    QString why;
    switch (folderLock.Take(folder, &why)) {
    case FolderLock::Outcome::Taken:
        return true;
    case FolderLock::Outcome::NotLockable:
        // Opened all the same, as the log folder is: a project on a file
        // system without locks is still the operator's only copy to work on.
        trace(QStringLiteral("Project %1 cannot be locked against a second running DIZovo: %2. It is opened all the "
                             "same: open it in one program at a time.")
                  .arg(QDir::toNativeSeparators(folder), why),
              PelTraceMgrLevel::Warning);
        return true;
    case FolderLock::Outcome::HeldElsewhere:
        break;
    }
    heldElsewhere = QStringLiteral("The project %1 is open in another running DIZovo, or that program's jobs still "
                                   "work in it. Close it there, or wait for its jobs to end, then open it here.")
                        .arg(QDir::toNativeSeparators(folder));
    trace(heldElsewhere, PelTraceMgrLevel::Error);
    return false;
}

ProjectFolderInfo Project::ParseFolderName(const QString& nameOrPath)
{
    return ProjectFolderInfo::Parse(nameOrPath);
}

QString Project::GetSN() const
{
    return ParseFolderName(path).sn;
}

QString Project::GetCruiseAcronym() const
{
    const auto info = GetCruiseInfo();
    const QString acron = info ? info->value(QStringLiteral("acron")).toString() : QString();
    return acron.isEmpty() ? ParseFolderName(path).cruise : acron;
}

QString Project::CruiseInfoPath() const
{
    return path + QStringLiteral("/config/cruise_info.txt");
}

std::unique_ptr<QSettings> Project::GetCruiseInfo() const
{
    if (path.isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(CruiseInfoPath(), QSettings::IniFormat);
}

bool Project::SaveCruiseInfo(const QMap<QString, QString>& values, QString* error) const
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No project open: the cruise information was not saved.");
        return false;
    }
    const QString file = CruiseInfoPath();
    QMap<QString, QVariant> all = SafeIniFile::Read(file);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        all.insert(it.key(), it.value());
    if (!SafeIniFile::Save(file, all, error)) {
        if (error)
            *error += QStringLiteral(": the cruise information was not saved.");
        return false;
    }
    return true;
}

QString Project::GetMetaHeaderPath() const
{
    if (path.isEmpty())
        return QString();
    static const QRegularExpression re(QStringLiteral("(^[^_]+)(.+)"));
    QString name = folderName;
    name.replace(re, QStringLiteral("\\1_header\\2.txt"));
    return path + QStringLiteral("/meta/") + name;
}

QString Project::SampleFile(const QString& sampleId, const QString& suffix) const
{
    // The sample id comes from a table cell: it only becomes a path if it is a plain name.
    const QString folder = SafePath::Join(path + QStringLiteral("/vindata"), sampleId);
    if (path.isEmpty() || folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + sampleId + suffix;
}

QString Project::GetParticuleZipPath(const QString& sampleId) const
{
    return SampleFile(sampleId, QStringLiteral("_Particule.zip"));
}

QString Project::GetImagesZipPath(const QString& sampleId) const
{
    return SampleFile(sampleId, QStringLiteral("_Images.zip"));
}

bool Project::ParticuleZipExists(const QString& sampleId) const
{
    const QString p = GetParticuleZipPath(sampleId);
    return !p.isEmpty() && QFileInfo::exists(p);
}

bool Project::ImagesZipExists(const QString& sampleId) const
{
    const QString p = GetImagesZipPath(sampleId);
    return !p.isEmpty() && QFileInfo::exists(p);
}

QDir Project::GetResultsDir() const
{
    if (path.isEmpty())
        throw std::runtime_error("No project open: no results folder");
    QDir dir(path);
    if (!dir.exists(QStringLiteral("results")) && !dir.mkdir(QStringLiteral("results")))
        throw std::runtime_error(QStringLiteral("Unable to create the folder %1/results").arg(path).toStdString());
    dir.cd(QStringLiteral("results"));
    return dir;
}
