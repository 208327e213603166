#pragma once

#include "mainwindow/LiveView.h"

#include <QString>

#include <opencv2/core.hpp>

// The Driven mode's settings file ("./automate.ini"): read on every tick,
// never written. A missing key, or a file that is not there, gives the
// default; a value that is no number reads as 0.
struct LiveDrivenSettings {
    double shutter = 1000;
    int blackLevel = 0;
    int gain = 0;
    int transferFunc = 0;
    bool mire = false;
    bool light = false;
    bool lightCorrection = false;
    QString baseName = QStringLiteral("livecamera");
    QString extension = QStringLiteral("bmp");

    static LiveDrivenSettings Read(const QString& path);
};

// Where one good frame of the live view goes and what its twin records.
struct LiveSaveRequest {
    bool driven = false;
    QString baseName;  // "#" becomes the local date and time
    QString extension; // also the image format
    QString runFolder; // Manual mode: the run's folder, which the base name is put in
    LiveSettings settings;
    QString projectPath;
    QString projectSN;
    QString projectName;
};

// Saves live frames: the frame, written aside of its name and renamed over
// it, then beside it a twin INI file with the settings that made it, its
// statistics and the project, whenever those settings changed since the
// last twin (in Driven mode, every time).
class LiveFrameSaver {
public:
    // The run folder <project>/livecamera/<runFolderName>, made when missing
    // (only that level); its absolute path. Empty without a project.
    static QString RunFolder(const QString& projectPath, const QString& runFolderName);

    // Draws the mire on the frame when asked, writes it, then its twin when
    // due. True when the frame is on disk under its name, also when only
    // its twin failed. A frame that failed leaves nothing (no twin either)
    // and an older frame of its name as it was. Every step that failed is
    // traced as an Error and the first is named in *error, with the file
    // system's reason.
    static bool Save(cv::Mat& frame, const LiveSaveRequest& request, LiveView& view, QString* error);
};
