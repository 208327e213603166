#pragma once

#include "project/RAMCsv.h"

#include <QObject>
#include <QString>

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

    QString path;       // absolute folder path with '/' separators; empty when none is open
    QString folderName; // last component of path
    RAMCsv meta;        // sample header table, separator ";"
    bool isZem5 = false; // folder of the older instrument model ("zem5" prefix)

signals:
    void ProjectLoaded();
    void ProjectUpdated();
    void SamplesUpdated();
    void SensorUpdated();
    void SensorModeUpdated();
};

// The one project of the GUI, created by the main window; never replaced.
extern Project* g_Project;
