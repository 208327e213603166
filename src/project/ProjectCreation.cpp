/*
 * Checks the fields of a new project and builds its folder. DateError and CheckFolder share one
 * date pattern, but CheckFolder only tests that the pattern matches and leaves the month and
 * calendar checks to DateError. CheckFolder stops at the first failing check and returns its kind
 * and text. CreateTree then makes the folder, its subfolders and a copy of the template that
 * TemplatePath finds, and it fails only when the project folder itself is not there afterwards.
 */
#include "project/ProjectCreation.h"

#include "core/DataFile.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafeFile.h"
#include "core/SafePath.h"
#include "project/ProjectFolderInfo.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QRegularExpression& datePattern()
{
    // Month and day are optional and come in that order: "2024" captures nothing, "202403"
    // captures "03" as the month, and "20240315" captures "03" and "15". Five or seven digits
    // never match.
    static const QRegularExpression re(QStringLiteral("^20\\d{2}(\\d{2})?(\\d{2})?$"));
    return re;
}

void trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, QStringLiteral("Project"), text);
}
}

QString ProjectCreation::DateError(const QString& date)
{
    const QRegularExpressionMatch m = datePattern().match(date);
    if (!m.hasMatch())
        return QStringLiteral("Invalid date format");
    if (!m.captured(1).isEmpty()) {
        const int month = m.captured(1).toInt();
        if (month < 1 || month > 12)
            return QStringLiteral("Invalid month format in date field, must be between 1 and 12");
    }
    // A day sends the whole text through QDate, which catches days the month lacks: "20240229"
    // passes and "20230229" fails.
    if (!m.captured(2).isEmpty() && !QDate::fromString(date, QStringLiteral("yyyyMMdd")).isValid())
        return QStringLiteral("Invalid date in date field, must be a valid date");
    return QString();
}

ProjectCreation::FolderCheck ProjectCreation::CheckFolder(const QString& parent, const QString& sn,
                                                          const QString& date, const QString& cruise)
{
    // Only the pattern is tested here, so "202413" passes this step.
    if (cruise.isEmpty() || !datePattern().match(date).hasMatch() || sn.isEmpty())
        return { FolderCheck::FieldsRequired, QStringLiteral("Fields Cruise, Year and SN are required") };
    // A folder whose name reads back otherwise could never be opened again.
    const QString roundTrip = ProjectFolderInfo::CheckRoundTrip(sn, date, cruise);
    if (!roundTrip.isEmpty())
        return { FolderCheck::Refused, roundTrip };
    if (parent.isEmpty())
        return { FolderCheck::Refused, QStringLiteral("Parent folder must be defined") };
    if (!QFileInfo(parent).isDir())
        return { FolderCheck::Refused, QStringLiteral("Parent folder must exists prior creation") };
    const QString folder = ProjectFolderInfo::BuildName(sn, date, cruise);
    QString error;
    const QString target = SafePath::Join(parent, folder, &error);
    if (target.isEmpty())
        return { FolderCheck::Refused, error };
    if (SafePath::Exists(target))
        return { FolderCheck::Refused, QStringLiteral("Folder must NOT exists prior creation") };
    return { FolderCheck::Ok, QString() };
}

bool ProjectCreation::CreateTree(const QString& parent, const QString& folder, QString* error)
{
    const QString target = SafePath::Join(parent, folder, error);
    if (target.isEmpty())
        return false;
    // The result of mkdir is not used; success is judged by whether the folder exists afterwards.
    QDir(parent).mkdir(folder);
    if (!QFileInfo(target).isDir()) {
        if (error)
            *error = QStringLiteral("Unable to create folder ") + folder;
        return false;
    }
    QDir dir(target);
    // A subfolder that could not be made is traced and creation goes on, still returning true.
    for (const char* sub : { "config", "CTDdata", "doc", "meta", "raw", "vindata", "livecamera", "calibration", "log" }) {
        if (!dir.mkdir(QString::fromLatin1(sub)))
            trace(PelTraceMgrLevel::Warning, QStringLiteral("Unable to create %1/%2").arg(target, QLatin1String(sub)));
    }
    // An installation without the template is not reported; a template that
    // could not be copied is, with the reason (a full disk).
    const QString source = TemplatePath();
    if (!source.isEmpty()) {
        QFile in(source);
        QString why;
        // A successful copy returns at once; an open or write failure keeps its reason for the
        // trace below.
        if (!in.open(QIODevice::ReadOnly))
            why = in.errorString();
        else if (SafeFile::Write(target + QStringLiteral("/config/compute_vignette.txt"), in.readAll(), &why)
                 == SafeFile::Result::Ok)
            return true;
        trace(PelTraceMgrLevel::Warning,
              QStringLiteral("Vignette settings template not copied into %1/config: %2").arg(folder, why));
    }
    return true;
}

QString ProjectCreation::TemplatePath()
{
    return DataFile::Find(QStringLiteral("modele/compute_vignette.txt"));
}
