#include "mainwindow/LiveFrameSaver.h"

#include "core/PelTraceMgrChannel.h"
#include "core/SafeIniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <opencv2/imgcodecs.hpp>

namespace {
int intValue(const QSettings& s, const char* key)
{
    return s.value(QLatin1String(key), QStringLiteral("0")).toString().trimmed().toInt();
}

// Decimal values in the twin: locale-free, without needless digits.
QString number(double value)
{
    return QString::number(value, 'g', 15);
}

bool fail(QString* error, const QString& text)
{
    PelTraceMgrChannel::Default()->GetDispatcher()->Trace(PelTraceMgrLevel::Error, QStringLiteral("LiveCamera"), text);
    if (error && error->isEmpty())
        *error = text;
    return false;
}
}

LiveDrivenSettings LiveDrivenSettings::Read(const QString& path)
{
    LiveDrivenSettings d;
    const QSettings s(path, QSettings::IniFormat);
    // QString::toDouble and toInt read numbers the C way; no number gives 0.
    d.shutter = s.value(QStringLiteral("settings/Shutter"), QStringLiteral("1000")).toString().trimmed().toDouble();
    d.blackLevel = intValue(s, "settings/Black_level");
    d.gain = intValue(s, "settings/Gain");
    d.transferFunc = intValue(s, "settings/transferfunc");
    d.mire = intValue(s, "settings/mire") != 0;
    d.light = intValue(s, "settings/light") != 0;
    d.lightCorrection = intValue(s, "settings/lightcorrection") != 0;
    d.baseName = s.value(QStringLiteral("settings/filebasename"), d.baseName).toString();
    d.extension = s.value(QStringLiteral("settings/fileext"), d.extension).toString();
    return d;
}

QString LiveFrameSaver::RunFolder(const QString& projectPath, const QString& runFolderName)
{
    if (projectPath.isEmpty() || runFolderName.isEmpty())
        return QString();
    QDir live(projectPath + QStringLiteral("/livecamera"));
    if (!live.exists(runFolderName))
        live.mkdir(runFolderName);
    return live.absoluteFilePath(runFolderName);
}

bool LiveFrameSaver::Save(cv::Mat& frame, const LiveSaveRequest& request, LiveView& view, QString* error)
{
    if (!request.driven && request.runFolder.isEmpty())
        return fail(error, QStringLiteral("Live frame not saved: no project is open"));
    if (request.settings.mire)
        LiveView::DrawMire(frame);

    const QString temp = QStringLiteral("temp.") + request.extension;
    bool written = false;
    try {
        written = cv::imwrite(QFile::encodeName(temp).toStdString(), frame);
    } catch (const cv::Exception& e) {
        return fail(error, QStringLiteral("Live frame not saved: %1 could not be written (%2)")
                               .arg(temp, QString::fromStdString(e.msg)));
    }
    if (!written)
        return fail(error, QStringLiteral("Live frame not saved: %1 could not be written").arg(temp));

    QString base = request.baseName;
    if (!request.driven)
        base = request.runFolder + QLatin1Char('/') + base;
    // Every "#" gets the same time.
    base.replace(QLatin1Char('#'), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")));

    QString twin = base + QStringLiteral(".txt");
    if (QDir::isRelativePath(twin))
        twin.prepend(QStringLiteral("./"));
    const QString signature = view.TwinSignature(request.settings);
    if (signature != view.lastTwinSignature || request.driven) {
        QDir().mkpath(QFileInfo(twin).absolutePath());
        // Keys of an older twin of the same name stay; these fifteen are replaced.
        QMap<QString, QVariant> values = SafeIniFile::Read(twin);
        values.insert(QStringLiteral("settings/Shutter"), number(view.appliedExposure));
        values.insert(QStringLiteral("settings/Black_level"), QString::number(view.appliedBlackLevel));
        values.insert(QStringLiteral("settings/Gain"), QString::number(view.appliedGain));
        values.insert(QStringLiteral("settings/transferfunc"), QString::number(view.appliedPreset));
        values.insert(QStringLiteral("settings/mire"), QString::number(request.settings.mire ? 1 : 0));
        values.insert(QStringLiteral("settings/light"), QString::number(request.settings.light ? 1 : 0));
        values.insert(QStringLiteral("settings/lightcorrection"),
                      QString::number(request.settings.lightCorrection ? 1 : 0));
        values.insert(QStringLiteral("data/MeanLevel"), number(view.mean));
        values.insert(QStringLiteral("data/StdDev"), number(view.stdDev));
        values.insert(QStringLiteral("data/Min"), number(view.minLevel));
        values.insert(QStringLiteral("data/Max"), number(view.maxLevel));
        values.insert(QStringLiteral("data/Temperature"), view.temperature);
        values.insert(QStringLiteral("project/folder"), request.projectPath);
        values.insert(QStringLiteral("project/sn"), request.projectSN);
        values.insert(QStringLiteral("project/name"), request.projectName);
        QString why;
        if (SafeIniFile::Save(twin, values, &why))
            view.lastTwinSignature = signature; // a failed twin is tried again with the next frame
        else
            fail(error, QStringLiteral("Live frame settings not saved: %1").arg(why));
    }

    const QString name = base + QLatin1Char('.') + request.extension;
    if (QFileInfo::exists(name) && !QFile::remove(name))
        return fail(error, QStringLiteral("Live frame not saved: %1 could not be replaced").arg(name));
    if (!QFile::rename(temp, name))
        return fail(error, QStringLiteral("Live frame not saved: %1 could not be moved to %2").arg(temp, name));
    return true;
}
