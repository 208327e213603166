#pragma once

#include "mainwindow/LiveView.h"

#include <QDialog>

#include <opencv2/core.hpp>

class QTimer;

namespace Ui {
class DlgLiveCamera;
}

// The live camera view: one frame at a time from the instrument's camera,
// scaled into the window with its statistics and the settings in force;
// the operator changes exposure, gain, black level, transfer function and
// light between two frames and saves frames (Manual), or lets a settings
// file drive it (Driven). The exchanges and the saving are LiveView's and
// LiveFrameSaver's; this class moves values between them and its widgets.
class DlgLiveCamera : public QDialog {
    Q_OBJECT
public:
    // Refused while the worker holds the instrument. Otherwise shows the one
    // dialog, stopped, and prepares the processing unit.
    static void Show();
    ~DlgLiveCamera() override;

    // Above 0 starts, 0 stops, below 0 toggles.
    void StartStopLive(int mode);
    void ShowImageInfo();
    void ShowCounters();
    // <project>/livecamera/<run folder>, made when missing.
    QString GetRunFolder() const;

    // One tick of the live view; the single-shot timer runs it again 100 ms
    // after it ends while the view runs. (Not a slot: the form's automatic
    // connections would look for a widget of that name.)
    void on_Timer1TimeOut();

    bool IsRunning() const { return running; }
    int ImagesDisplayed() const { return imagesDisplayed; }
    int ImagesSaved() const { return imagesSaved; }
    const LiveView& View() const { return view; }
    // What the frame's place reads while the worker settles what the unit owes.
    static QString SettlingText();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_btStart_clicked();
    void on_btClose_clicked();
    void on_btOpenFolder_clicked();

private:
    DlgLiveCamera();
    // The side panel's width: that of its widest state, from the start.
    void FixSidePanelWidth();
    // The widgets as the tick uses them; "Just one" goes back to "Off".
    LiveSettings ReadSettings();
    void ApplyDrivenSettings(QString& baseName, QString& extension);
    void ShowFrame(const cv::Mat& frame, bool mire);
    void SaveFrame(cv::Mat& frame, const LiveSettings& settings, bool driven, const QString& baseName,
                   const QString& extension);

    Ui::DlgLiveCamera* ui;
    QTimer* timer;
    bool running = false;
    int imagesDisplayed = 0;
    int imagesSaved = 0;
    QString runFolderName;
    LiveView view;
    int stops = 0;                // every stop counts, so a tick knows one came while it ran
    bool inTick = false;
    bool saveFailureShown = false; // once per run
};

extern DlgLiveCamera* g_DlgLiveCamera;
