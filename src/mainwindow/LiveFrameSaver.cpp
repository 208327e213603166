#include "mainwindow/LiveFrameSaver.h"

#include "core/PelTraceMgrChannel.h"
#include "core/SafeFile.h"
#include "core/SafeIniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <opencv2/imgcodecs.hpp>

#include <vector>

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

    // The frame is made in memory and goes to its name through the safe
    // save: no file of the working folder, no copy across file systems, and
    // a failed write leaves nothing, not even a cut frame under its name.
    std::vector<uchar> encoded;
    // The encoder grows its buffer a few kilobytes at a time, which costs
    // more than the encoding itself on a full frame; room for the raw frame
    // (a noisy one barely compresses) keeps it to one allocation.
    encoded.reserve(frame.total() * frame.elemSize() + 64 * 1024);
    bool made = false;
    try {
        made = cv::imencode("." + request.extension.toStdString(), frame, encoded);
    } catch (const cv::Exception& e) {
        return fail(error, QStringLiteral("Live frame not saved: no %1 image could be made (%2)")
                               .arg(request.extension, QString::fromStdString(e.msg)));
    }
    if (!made)
        return fail(error, QStringLiteral("Live frame not saved: no %1 image could be made").arg(request.extension));

    QString base = request.baseName;
    if (!request.driven)
        base = request.runFolder + QLatin1Char('/') + base;
    // Every "#" gets the same time.
    base.replace(QLatin1Char('#'), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")));

    QString twin = base + QStringLiteral(".txt");
    if (QDir::isRelativePath(twin))
        twin.prepend(QStringLiteral("./"));
    const QString signature = view.TwinSignature(request.settings);
    const bool twinDue = signature != view.lastTwinSignature || request.driven;
    const QString name = base + QLatin1Char('.') + request.extension;
    // The twin's folder is the frame's; the twin makes it when missing.
    if (twinDue)
        QDir().mkpath(QFileInfo(twin).absolutePath());
    // The frame first: a twin is never left beside a frame that is not
    // there, or beside the older frame of a fixed name that it does not
    // describe. A frame of the same name is replaced by the rename, never
    // removed before it.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(encoded.data()), int(encoded.size()));
    QString why;
    if (SafeFile::Write(name, bytes, &why) != SafeFile::Result::Ok)
        return fail(error, QStringLiteral("Live frame not saved: unable to write %1: %2").arg(name, why));

    if (twinDue) {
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
        if (SafeIniFile::Save(twin, values, &why))
            view.lastTwinSignature = signature; // a failed twin is tried again with the next frame
        else
            fail(error, QStringLiteral("Live frame settings not saved: %1").arg(why));
    }

    return true;
}
