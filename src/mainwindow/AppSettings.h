#pragma once

#include <QString>

// The application settings that the settings dialog edits, read from and
// written to the default settings store.
class AppSettings {
public:
    QString serialPort; // device path, empty when none is chosen
    int serialSpeed = 38400;
    bool serialMonitor = false;
    QString localIp = QStringLiteral("auto");

    static AppSettings Load();
    void Save() const;

    // The device a "serialport" value names, as the serial line opens it (a
    // number N of older settings is /dev/ttyS<N-1>); empty when it names none.
    static QString DeviceFromSetting(const QString& value);
};
