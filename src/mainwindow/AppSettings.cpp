/*
 * Loads and saves the dialog's settings in the default QSettings store, using fixed keys and
 * defaults. The stored port value is converted to a device path when loaded, and it is trimmed
 * when saved.
 */
#include "mainwindow/AppSettings.h"

#include "instrument/comm.h"

#include <QSettings>

AppSettings AppSettings::Load()
{
    QSettings settings;
    AppSettings s;
    // The default -1 is read as the text "-1". DeviceFromSetting returns empty whenever
    // comm_device_name leaves a number.
    s.serialPort = DeviceFromSetting(settings.value(QStringLiteral("serialport"), -1).toString());
    s.serialSpeed = settings.value(QStringLiteral("serialspeed"), 38400).toInt();
    // Stored as 1 or 0. Any nonzero value reads as true.
    s.serialMonitor = settings.value(QStringLiteral("serialmonitor"), 0).toInt() != 0;
    s.localIp = settings.value(QStringLiteral("localip"), QStringLiteral("auto")).toString();
    return s;
}

void AppSettings::Save() const
{
    QSettings settings;
    // Trimmed, so surrounding blanks are never stored.
    settings.setValue(QStringLiteral("serialport"), serialPort.trimmed());
    settings.setValue(QStringLiteral("serialspeed"), serialSpeed);
    settings.setValue(QStringLiteral("serialmonitor"), serialMonitor ? 1 : 0);
    settings.setValue(QStringLiteral("localip"), localIp);
}

QString AppSettings::DeviceFromSetting(const QString& value)
{
    const QString device = QString::fromStdString(comm_device_name(value.trimmed().toStdString()));
    // A number that names no line (the default -1) means no device chosen.
    bool isNumber = false;
    device.toInt(&isNumber);
    return isNumber ? QString() : device;
}
