#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <string>

class QAction;
class QLabel;
class PelTraceMgrChannel;
class PelTraceMgrDispatcher;
class PelTraceMgrListView;

namespace Ui {
class MainWindow;
}

// The one top-level window: owner of the open project, the background
// worker and the trace outputs; start-up (serial port, last project, login,
// connection check), the menus and the synchronous instrument actions.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Before the window exists: takes the working folder, where the log
    // files are written, for this program. When another running program
    // holds it, says so in a box and on the standard error and returns
    // false; the program then ends without writing anything.
    static bool TakeLogFolder();

    // The shared wait banner: a non-empty text shows it (painted before the
    // call returns), an empty text hides it.
    void ShowWaitMessage(const QString& text);
    void ShowProjectOpeningMessage();
    // Opens a project folder behind the wait banner, with the instrument check.
    void OpenProject(const QString& path);

    // Closes and reopens the serial port named by the settings.
    void OpenSerialFromSettings();

    void AddRecentFile(const QString& path);
    void UpdateRecentFileActions();

    // Identifies the instrument, follows a change of instrument and offers to
    // align the project's configuration with it. fromGUI: the operator asked,
    // so a missing instrument is reported with Retry. False when refused
    // because the worker holds the instrument (the operator has been told).
    bool CheckSensorConnexion(bool fromGUI);
    // The check, then throws when there is no instrument or no project.
    // False when the check was refused because the worker holds the
    // instrument (the operator has been told).
    bool CheckProgrammingAllowed();

    PelTraceMgrListView* TraceList() const { return traceList; }
    // True once the start-up (last project, login, connection check) has run.
    bool StartupDone() const { return startupDone; }

signals:
    void window_loaded();

public slots:
    void on_actionProject_sequences_triggered();
    void on_actionProject_samples_triggered();
    void on_actionMerge_sequences_triggered();
    void CheckSensorConnexionFromGUI();
    void LoginUpdated();

private slots:
    void on_actionExit_triggered();
    void on_actionProject_settings_triggered();
    void on_actionCreate_new_project_triggered();
    void openRecent();
    void ProjectLoaded();
    void LoginMenuClicked();
    void on_actionView_serial_monitoring_triggered();
    void on_actionApplication_settings_triggered();
    void on_actionOpen_KalOS_terminal_triggered();
    void on_actionView_current_Camera_HW_Conf_triggered();
    void on_actionView_current_Camera_ACQ_Conf_triggered();
    void on_actionCheck_connection_triggered();
    void on_actionAutocheck_triggered();
    void on_actionDownload_Data_triggered();
    void on_actionCTD_Mode_triggered();
    void OnWindow_loaded();
    void on_actionCTS5_USEA_mode_triggered();
    void on_actionStop_asynchronous_job_ASAP_triggered();
    void on_actionErase_data_in_ZEM6_triggered();
    void on_actionSynchronize_ZEM_Time_triggered();
    void on_actionRead_ZEM_Time_triggered();
    void on_actionReboot_and_disconnect_triggered();
    void on_actionLive_Camera_triggered();
    void on_actiontest_triggered();
    void on_actionALS_Sea_Explorer_triggered();
    void on_actionView_camera_settings_HW_File_triggered();
    void on_actionView_acquisition_settings_ACQ_File_triggered();
    void on_actionView_Timetable_triggered();
    void on_actionView_Timetable_File_triggered();
    void on_actionTIME_Mode_triggered();
    void on_actionSUPERVISED_Mode_triggered();
    void on_actionAuto_Mode_triggered();
    void on_actionCSCS_SeaGlider_triggered();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs one exchange with the instrument unless the worker holds it; then
    // the operator is told and false is returned.
    bool WithInstrument(const std::function<void()>& exchange);
    // The shape of the programming entries: check, then the mode's form.
    void RunProgrammingEntry(bool needsPressureSensor, const std::function<void()>& openForm);
    void ShowBusy();
    // The merge dialog reads the sequences page and uses the wait banner.
    void SetUpMergeDialog();

    Ui::MainWindow* ui;
    PelTraceMgrListView* traceList = nullptr;
    QAction* loginAction = nullptr;
    QLabel* commStatusLabel = nullptr;
    QList<QAction*> recentFileActions;
    QLabel* waitLabel = nullptr; // made at its first use
    // Start-up runs at the first show only.
    bool firstShow = true;
    bool startupDone = false;
};

extern MainWindow* g_MainWindow;
// The application's version text, also the window title.
extern const char* const g_AppVersion;
// Serial traffic traces; created during static initialisation, so the
// dispatcher's thread runs before main starts. Never destroyed.
extern PelTraceMgrDispatcher* const SerialTraceDispatcher;
extern PelTraceMgrChannel* const SerialTraceChannel;

// Serial module hooks: error texts to both channels, traffic to the serial one.
void CommLogToTrace(const std::string& text);
void CommRecvToTrace(const std::string& text);
void CommSendToTrace(const std::string& text);
