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

    // The device a "serialport" value names: a number N (older settings) is
    // the N-th legacy line /dev/ttyS<N-1>, anything else is a path as it stands.
    static QString DeviceFromSetting(const QString& value);
};
