#pragma once

#include <QString>
#include <QStringList>

#include <string>

// What the dashboard strip shows, computed from the shared state without any
// widget, so that the figures can be checked directly.
class DashboardText {
public:
    struct Gauge {
        bool known = false; // false: the storage figures are missing
        int percent = 0; // remaining share of the total, 0 to 100
        QString text;
    };
    // Total and remaining storage (MB) are items k and k+1 of the hardware
    // information, k = 1 for the "HF" model and 2 otherwise. A figure that is
    // missing or not finite leaves the gauge unknown.
    static Gauge StorageGauge(const QStringList& hwInfo, const std::string& model);

    struct JobLine {
        QString text;
        QString style;
    };
    static JobLine AsyncTaskLine(int pendingCount, const QString& statusText);

    // Only folders named "zem6_..." (any letter case) are projects.
    static bool IsZem6Folder(const QString& folderPath);

    static constexpr const char* PressureSensorAbsent = "background-color:white;border:1px solid black;";
    static constexpr const char* PressureSensorPresent = "background-color:green;border:1px solid black;";
};
