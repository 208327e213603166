/*
 * Builds the main window and runs the application's top-level flow: it creates the shared project
 * and worker, logs to two files and the trace list, opens the serial port, then, once shown,
 * reopens a recent project, asks for a login and checks the instrument's connection. Each menu
 * action that talks to the instrument goes through WithInstrument, which only tries the instrument
 * lock and shows the busy box instead of waiting for the worker. CheckSensorConnexion identifies
 * the instrument, unloads a project of another serial number, offers to archive differing
 * parameters and refreshes the dashboard through the project's signals. Closing is refused while
 * the worker has any task.
 */
#include "mainwindow/MainWindow.h"

#include "console/DlgSerialTerminal.h"
#include "console/SerialTraceWindow.h"
#include "core/FolderLock.h"
#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrFileMulti.h"
#include "core/PelTraceMgrListView.h"
#include "core/QMobelApplication.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProgramming.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/comm.h"
#include "mainwindow/DlgAppSettings.h"
#include "mainwindow/DlgLiveCamera.h"
#include "mainwindow/DlgLogin.h"
#include "mainwindow/FPrjSeq.h"
#include "mainwindow/LoginSettings.h"
#include "mainwindow/MainTop.h"
#include "mainwindow/ProcessingTaskWiring.h"
#include "mainwindow/RecentProjects.h"
#include "programming/DlgAcqParamViewer.h"
#include "programming/DlgParamViewer.h"
#include "programming/DlgTimetableViewer.h"
#include "programming/FParamALS.h"
#include "programming/FParamAuto.h"
#include "programming/FParamCSCS.h"
#include "programming/FParamCTS5.h"
#include "programming/FParamCtd.h"
#include "programming/FParamSupervised.h"
#include "programming/FParamTime.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/dlgeditprojet.h"
#include "sampletools/DlgMergeSequence.h"

#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTimer>

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>

// Set by the constructor and cleared by the destructor; the merge dialog's wait-message callback
// tests it before use.
MainWindow* g_MainWindow = nullptr;
const char* const g_AppVersion = "ZEM App 2 V2.4 : 2025-06-16";

// Serial traffic has its own dispatcher, apart from the default channel, so it can go to its own
// log file and to the serial monitor window.
PelTraceMgrDispatcher* const SerialTraceDispatcher = new PelTraceMgrDispatcher();
PelTraceMgrChannel* const SerialTraceChannel = new PelTraceMgrChannel(SerialTraceDispatcher);

namespace {
// The receive and send callbacks test this before tracing each line.
const bool g_TraceSerialTraffic = true;

// The log files, in the working folder.
const QString kLogName = QStringLiteral("DIZovo.log");
const QString kSerialLogName = QStringLiteral("DIZovo.serial.log");

// The log writers live until the process ends; a second main window (tests)
// must not open a second writer on the same file.
void StartLogWriters()
{
    // The static's initializer runs once per process, so the two writers are made on the first
    // call only, and they are never deleted.
    static const bool started = [] {
        new PelTraceMgrFileMulti(PelTraceMgrChannel::Default()->GetDispatcher(), kLogName, 10, 10000, {});
        new PelTraceMgrFileMulti(SerialTraceChannel->GetDispatcher(), kSerialLogName, 10, 10000, {});
        return true;
    }();
    Q_UNUSED(started);
}

// The wait cursor for the length of a scope, also when the instrument layer throws.
class WaitCursor {
public:
    // Override cursors stack, so each constructor's push is paired with exactly one restore in the
    // destructor, even when the scope is left by an exception.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

const QString kModule = QStringLiteral("MainWindow");

void Trace(int level, const std::string& text)
{
    PelTraceMgrChannel::Default()->GetDispatcher()->Trace(level, kModule, QString::fromStdString(text));
}

QString FromStd(const std::string& s)
{
    return QString::fromStdString(s);
}
}

// Installed as the comm layer's log callback: each message goes as an Error both to the main log
// and to the serial log.
void CommLogToTrace(const std::string& text)
{
    PelTraceMgrChannel::Default()->Trace("KalOS", PelTraceMgrLevel::Error, "%s", text.c_str());
    SerialTraceChannel->Trace("KalOS", PelTraceMgrLevel::Error, "%s", text.c_str());
}

// Installed by OpenSerialFromSettings as the receive callback; lines go at Debug level to the
// serial channel only, never to the main log.
void CommRecvToTrace(const std::string& text)
{
    if (g_TraceSerialTraffic)
        SerialTraceChannel->Trace("recv", PelTraceMgrLevel::Debug, "%s", text.c_str());
}

void CommSendToTrace(const std::string& text)
{
    if (g_TraceSerialTraffic)
        SerialTraceChannel->Trace("send", PelTraceMgrLevel::Debug, "%s", text.c_str());
}

// Locks the working folder, where both log files are written. A successful take that still carries
// a reason only prints it to stderr and returns true; false comes only when the lock is refused,
// after the critical box.
bool MainWindow::TakeLogFolder()
{
    const QString folder = QDir::currentPath();
    QString why;
    const bool taken = LogFolderLock::Take(folder, &why);
    if (taken) {
        // Logs without the lock rather than no program at all.
        if (!why.isEmpty())
            std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return true;
    }
    const QString text = QStringLiteral("Another DIZovo started from %1 is running: it writes its log files %2 and "
                                        "%3 there.\nClose it, or start this one from another folder.")
                             .arg(QDir::toNativeSeparators(folder), kLogName, kSerialLogName);
    // Printed and flushed before the box, so the reason reaches the console even if the box is
    // never answered.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    MessageBoxSeam::Critical(nullptr, QStringLiteral("DIZovo already running"), text);
    return false;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    // These names select the default QSettings store that every later QSettings() reads, the login
    // and serial settings included, so they must be set before the first one is made.
    QCoreApplication::setOrganizationName(QStringLiteral("DIZOvo"));
    QCoreApplication::setApplicationName(QStringLiteral("DIZOvo"));
    g_MainWindow = this;
    QMobelApplication::SetBoxOwner(this);

    // The dashboard and the pages connect to these while the form is built;
    // both live for the rest of the run.
    if (!g_Project)
        g_Project = new Project(nullptr);
    if (!g_Worker)
        g_Worker = new CThWorker();
    ProcessingTasks::Register(ProcessingTaskWiring::Work());

    ui->setupUi(this);
    setWindowTitle(QString::fromLatin1(g_AppVersion));
    SetUpMergeDialog();
    ui->actionExit->setShortcut(QKeySequence::Quit);

    // A bare action in the menu bar; LoginUpdated rewrites its text to the logged-in line.
    loginAction = ui->menuBar->addAction(QStringLiteral("Login"));
    connect(loginAction, &QAction::triggered, this, &MainWindow::LoginMenuClicked);

    // A fixed pool of hidden actions sharing openRecent, which tells them apart by the path in
    // their data; UpdateRecentFileActions fills and shows as many as there are recent projects.
    for (int i = 0; i < RecentProjects::MaxCount; ++i) {
        auto* action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &MainWindow::openRecent);
        recentFileActions.append(action);
    }
    ui->recentFilesMenu_2->addActions(recentFileActions);
    UpdateRecentFileActions();

    connect(g_Project, &Project::ProjectLoaded, this, &MainWindow::ProjectLoaded);
    connect(ui->action_pen_project, &QAction::triggered, ui->wTop, &MainTop::on_toolButton_clicked);
    // Queued, so OnWindow_loaded runs from the event loop after showEvent's timer fires;
    // UniqueConnection keeps a repeated connect from running it twice.
    connect(this, &MainWindow::window_loaded, this, &MainWindow::OnWindow_loaded,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));

    // The trace list is laid onto the dashboard's host widget, so it needs wTop, which setupUi
    // above created.
    traceList = new PelTraceMgrListView(PelTraceMgrChannel::Default()->GetDispatcher(), ui->wTop->TraceHost(), this);
    StartLogWriters();

    // From here the comm layer's messages reach the logs; the receive and send callbacks are set
    // only when the port is opened.
    comm_log_cb = CommLogToTrace;
    PelTraceMgrChannel::Default()->Trace("MainWindow", PelTraceMgrLevel::Information, "Started Trace Manager");

    // Its text and colour are set each time OpenSerialFromSettings runs.
    commStatusLabel = new QLabel(QStringLiteral("Comm status"));
    ui->statusBar->addWidget(commStatusLabel, 0);
}

MainWindow::~MainWindow()
{
    delete ui;
    // Cleared once the form is gone, so the merge dialog's callback no longer reaches this window.
    g_MainWindow = nullptr;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show does the start-up work; later shows return here.
    if (!firstShow)
        return;
    firstShow = false;
    if (QSettings().value(QStringLiteral("serialmonitor"), 0).toInt() != 0)
        SerialTraceWindow::Show(SerialTraceChannel);
    OpenSerialFromSettings();
    ui->swBottom->setCurrentWidget(ui->pageFPrjSeq);
    ui->swBottom->setCurrentWidget(ui->pageFPrjSample);
    // The 50 ms delay gives the window a chance to paint before the project opening and the
    // connection check, which block this thread.
    QTimer::singleShot(50, this, [this] { emit window_loaded(); });
}

void MainWindow::OpenSerialFromSettings()
{
    // Any open port is closed first, so calling this again reopens the port with the current
    // settings.
    close_comm();
    const QSettings settings;
    // A missing "serialport" key turns the default -1 into the text "-1"; a missing speed gives
    // 38400.
    init_comm(settings.value(QStringLiteral("serialport"), -1).toString().trimmed().toStdString(),
              settings.value(QStringLiteral("serialspeed"), 38400).toInt());
    commStatusLabel->setText(FromStd(comm_port_name));
    QPalette palette = commStatusLabel->palette();
    // Green when the port opened, red otherwise.
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(is_comm_open() ? Qt::darkGreen : Qt::red));
    commStatusLabel->setPalette(palette);
    comm_recv_cb = CommRecvToTrace;
    comm_send_cb = CommSendToTrace;
    SerialTraceChannel->Trace("Open", PelTraceMgrLevel::Information, "%s",
                              fmt::format("Open {}@{} {}", comm_port_name, comm_baudrate,
                                          is_comm_open() ? "OK" : "FAILED").c_str());
}

void MainWindow::OnWindow_loaded()
{
    // Only the list's first entry is opened at start-up; an empty list opens nothing.
    const QStringList recent = RecentProjects::List();
    if (!recent.isEmpty())
        OpenProject(recent.first());
    if (LoginSettings::LoginRequired())
        DlgLogin::Show();
    else
        LoginUpdated();
    // false: a missing instrument brings no communication-error box at start-up, only the refresh
    // of the dashboard; a busy refusal still shows its box.
    CheckSensorConnexion(false);
    startupDone = true;
}

void MainWindow::OpenProject(const QString& path)
{
    // Opening identifies the instrument, so it waits for no download.
    WithInstrument([&] {
        ShowProjectOpeningMessage();
        g_Project->Load(path, false);
    });
}

void MainWindow::ProjectLoaded()
{
    // An empty text hides the banner.
    ShowWaitMessage(QString());
    // An empty path, as after an unload, joins nothing to the recent list.
    AddRecentFile(g_Project->path);
    // Whoever asked for the folder (start-up, the recent list, the folder
    // chooser, creation), the operator learns why no project is open.
    if (!g_Project->heldElsewhere.isEmpty())
        MessageBoxSeam::Critical(this, QStringLiteral("Project open in another DIZovo"), g_Project->heldElsewhere);
}

void MainWindow::AddRecentFile(const QString& path)
{
    if (path.isEmpty())
        return;
    RecentProjects::Add(path);
    UpdateRecentFileActions();
}

void MainWindow::UpdateRecentFileActions()
{
    const QStringList files = RecentProjects::List();
    // With more paths than actions the extra paths get none; with fewer, the rest are hidden. For
    // example, 3 paths and 5 actions show actions 0 to 2 and hide 3 and 4.
    const int n = qMin(files.size(), recentFileActions.size());
    for (int i = 0; i < n; ++i) {
        recentFileActions[i]->setText(RecentProjects::MenuText(files[i]));
        recentFileActions[i]->setData(files[i]);
        recentFileActions[i]->setVisible(true);
    }
    for (int i = n; i < recentFileActions.size(); ++i)
        recentFileActions[i]->setVisible(false);
}

void MainWindow::openRecent()
{
    // The action's data holds the full path; its text holds only the menu form of it.
    if (auto* action = qobject_cast<QAction*>(sender()))
        OpenProject(action->data().toString());
}

void MainWindow::ShowProjectOpeningMessage()
{
    ShowWaitMessage(QStringLiteral("Project opening in progress...\nMay take long time on big project\nBe patient"));
}

void MainWindow::ShowWaitMessage(const QString& text)
{
    if (!waitLabel) {
        // Made on first use and kept: a fixed 600 by 300 box at (200, 100) in window coordinates.
        waitLabel = new QLabel(this);
        waitLabel->setGeometry(200, 100, 600, 300);
        waitLabel->setAlignment(Qt::AlignCenter);
        waitLabel->setStyleSheet(QStringLiteral(
            "background-color : #f8f1d6; color : #8f6b2d;font-size:20px;font-weight:bold;"));
    }
    if (!text.isEmpty()) {
        waitLabel->setText(text);
        waitLabel->show();
        waitLabel->update();
    } else {
        waitLabel->hide();
    }
    // Let the banner paint before the long work that follows on this thread;
    // a click meanwhile must not start a second one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::LoginUpdated()
{
    loginAction->setText(LoginSettings::LoggedAsText());
}

void MainWindow::LoginMenuClicked()
{
    DlgLogin::Show();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A task queued but not yet taken counts as running: the worker would
    // start it after the window had gone, with no event loop to answer it.
    if (g_Worker->Idle()) {
        event->accept();
        SerialTraceWindow::Close();
        // A clean end, told apart in the log from a crash and from SIGTERM.
        Trace(PelTraceMgrLevel::Information, "DIZovo closed by the operator");
        return;
    }
    Trace(PelTraceMgrLevel::Warning, "Impossible to exit while there's some asynchronous task running");
    MessageBoxSeam::Warning(this, QStringLiteral("Impossible to exit"),
                            QStringLiteral("Impossible to exit while there's some asynchronous task running\n"
                                           "You can use Menu 'File/Stop at the end of current task' to leave the "
                                           "application as soon as possible"));
    // Ignoring the event keeps the window, and the application, running.
    event->ignore();
}

// ---- Connection check ----

void MainWindow::ShowBusy()
{
    MessageBoxSeam::Warning(this, QStringLiteral("Instrument busy"), InstrumentLock::BusyText());
}

// When the worker holds the instrument the exchange never runs: the busy box is shown and false
// returned. Otherwise the lock is held for the whole exchange, and true returned once it is done.
bool MainWindow::WithInstrument(const std::function<void()>& exchange)
{
    InstrumentLock lock(InstrumentLock::Mode::Try);
    if (!lock) {
        ShowBusy();
        return false;
    }
    exchange();
    return true;
}

bool MainWindow::CheckSensorConnexion(bool fromGUI)
{
    // Copies, not references: ConnectSensor rewrites SensorSN and LightSN.
    const std::string oldSN = InterfaceCamera::SensorSN;
    const std::string oldLightSN = InterfaceCamera::LightSN;

    // Retry compares with the identity from before the first attempt, so a
    // retry that still finds nothing reports the instrument as gone.
    for (;;) {
        bool refused = false;
        {
            WaitCursor cursor;
            // The identification tries the instrument lock itself.
            refused = !InterfaceCamera::ConnectSensor();
        }
        if (refused) {
            // Refused while the worker holds the instrument: nothing changed.
            ShowBusy();
            return false;
        }
        // At start-up (fromGUI false) one attempt ends the loop whatever it found; from the GUI
        // only a found serial number or an answer other than Retry ends it.
        if (!fromGUI || !InterfaceCamera::SensorSN.empty())
            break;
        QString text = QStringLiteral("NO RS232 communication with the ZEM\n"
                                      " - Check that the ZEM6 is powered\n"
                                      " - Check that the ZEM is connected by RS232 to your computer\n"
                                      " - Check the COM port indicated in the Application Settings\n"
                                      " - Check the DIZovo version compatibilty in the Application settings");
        // A port that never opened (held by another program, say) is no cable fault.
        if (!is_comm_open() && !comm_open_error.empty())
            text += QStringLiteral("\n\nThe serial port %1 could not be opened: %2")
                        .arg(FromStd(comm_port_name), FromStd(comm_open_error));
        const auto answer =
            MessageBoxSeam::Warning(this, QStringLiteral("Communication error"), text, QMessageBox::Ok | QMessageBox::Retry);
        if (answer != QMessageBox::Retry)
            break;
    }

    const std::string& sn = InterfaceCamera::SensorSN;
    // For example, no instrument before and a serial number now: the change is traced, the
    // dashboard refreshed, and a project of another serial number unloaded.
    if (sn != oldSN || InterfaceCamera::LightSN != oldLightSN) {
        Trace(PelTraceMgrLevel::Information,
              fmt::format("Connected sensor change {}/{}=>{}/{}", oldSN, oldLightSN, sn, InterfaceCamera::LightSN));
        emit g_Project->SensorUpdated();
        // Only an open project can be another instrument's.
        if (!sn.empty() && !g_Project->path.isEmpty()
            && g_Project->GetSN().toLower() != QString::fromUtf8(sn.c_str()).toLower()) {
            Trace(PelTraceMgrLevel::Information,
                  fmt::format("Project {} is unloaded because is not related to sensor {}",
                              g_Project->folderName.toStdString(), sn));
            // Loading an empty path is how the project is unloaded here.
            g_Project->Load(QString(), false);
        }
    }

    // This runs after a possible unload, so any project left here belongs to the connected serial
    // number.
    if (!sn.empty() && !g_Project->path.isEmpty()) {
        param_list_t hw;
        acq_conf_slots_t acq;
        timetable_t timetable;
        ParamMgt::LoadProjectConfig(&hw, &acq, &timetable);
        // An empty report means the project's files and the instrument agree, and no box appears.
        const std::string report = ParamMgt::CompareProjectWithSensor(&hw, &acq, &timetable);
        if (!report.empty()) {
            Trace(PelTraceMgrLevel::Warning, fmt::format("Parameters differ : {}", report));
            const auto answer = MessageBoxSeam::Warning(
                this, QStringLiteral("Parameters differ"),
                QStringLiteral("The internal programming parameters of the ZEM6 differs from the parameters "
                               "recorded in the current Project.\nIt is recommmended to replace the parameters "
                               "of the project by the sensor ones.\nThe projects parameters will be archived\n "
                               "Difference are : ")
                    + FromStd(report) + QStringLiteral("\n Press Yes to proceed ?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            // No, or a closed box, leaves the project's parameters untouched; only a failed
            // archive shows its error.
            QString error;
            if (answer == QMessageBox::Yes && !ParamMgt::ArchiveSensorConfig(&error))
                MessageBoxSeam::Warning(this, QStringLiteral("Parameters differ"),
                                        QStringLiteral("The project's parameters were left as they were:\n") + error);
        }
    }
    // Emitted on every path that gets past the busy refusal, also when nothing changed, so mode,
    // voltage and gauge are refreshed on each check.
    emit g_Project->SensorModeUpdated();
    // False only when the worker held the instrument; a missing instrument still returns true.
    return true;
}

void MainWindow::CheckSensorConnexionFromGUI()
{
    CheckSensorConnexion(true);
}

void MainWindow::on_actionCheck_connection_triggered()
{
    CheckSensorConnexionFromGUI();
}

bool MainWindow::CheckProgrammingAllowed()
{
    // Busy gives false, with the busy box shown; no instrument or no project throws, so
    // RunProgrammingEntry's catch shows the text.
    if (!CheckSensorConnexion(false))
        return false;
    if (InterfaceCamera::SensorSN.empty())
        throw std::runtime_error("No device found, you can't do programmation.");
    if (g_Project->path.isEmpty())
        throw std::runtime_error("No active project, you can't do programmation.");
    return true;
}

// ---- Menus ----

void MainWindow::on_actionExit_triggered()
{
    close();
}

void MainWindow::on_actiontest_triggered()
{
}

void MainWindow::on_actionStop_asynchronous_job_ASAP_triggered()
{
    // The flag is only set here; the job that is running goes on.
    g_Worker->cancelRequested = true;
    Trace(PelTraceMgrLevel::Warning, "Cancellation at the end of the current job requested");
}

void MainWindow::on_actionProject_sequences_triggered()
{
    ui->swBottom->setCurrentWidget(ui->pageFPrjSeq);
}

void MainWindow::on_actionProject_samples_triggered()
{
    ui->swBottom->setCurrentWidget(ui->pageFPrjSample);
}

void MainWindow::SetUpMergeDialog()
{
    DlgMergeSequence::Host host;
    // The merge dialog reaches the sequence page and this window only through these callbacks, and
    // each one tests its global first, so they can run after either one is gone.
    host.pageRows = [] {
        // Copies every row of the sequence page's model, in order; empty when no page exists.
        QList<PrjSeqRow> rows;
        if (g_PrjSeq)
            for (int r = 0; r < g_PrjSeq->seqModel.rowCount(); ++r)
                rows << *g_PrjSeq->seqModel.Row(r);
        return rows;
    };
    host.reloadPage = [] {
        if (g_PrjSeq)
            g_PrjSeq->ProjectLoaded();
    };
    host.mainWaitMessage = [](const QString& text) {
        if (g_MainWindow)
            g_MainWindow->ShowWaitMessage(text);
    };
    DlgMergeSequence::SetHost(host);
}

void MainWindow::on_actionMerge_sequences_triggered()
{
    DlgMergeSequence::Show(this);
}

void MainWindow::on_actionCreate_new_project_triggered()
{
    dlgeditprojet::Show(true);
}

void MainWindow::on_actionProject_settings_triggered()
{
    dlgeditprojet::Show(false);
}

void MainWindow::on_actionView_serial_monitoring_triggered()
{
    SerialTraceWindow::Show(SerialTraceChannel);
}

void MainWindow::on_actionApplication_settings_triggered()
{
    DlgAppSettings::Show();
}

void MainWindow::on_actionOpen_KalOS_terminal_triggered()
{
    // The console's commands take the instrument: it does not open during a download.
    WithInstrument([] { DlgSerialTerminal::Show(); });
}

void MainWindow::on_actionReboot_and_disconnect_triggered()
{
    std::string result;
    // result stays empty when the lock is refused; the early return keeps it from being shown.
    if (!WithInstrument([&] { result = InterfaceCamera::Reboot(); }))
        return;
    if (result == "OK") {
        // After a good reboot the stored identity is dropped, and the dashboard shows no
        // instrument until the next check.
        InterfaceCamera::ClearSensorInfo();
        emit g_Project->SensorUpdated();
        MessageBoxSeam::Result(QMessageBox::Information, QStringLiteral("Reboot Result"), QStringLiteral("Reboot done "));
    } else {
        MessageBoxSeam::Result(QMessageBox::Critical, QStringLiteral("Reboot Result"), FromStd(result));
    }
}

void MainWindow::on_actionAutocheck_triggered()
{
    MessageBoxSeam::Request ask;
    ask.icon = QMessageBox::Question;
    ask.title = QStringLiteral("AutoCheck");
    ask.informativeText = QString::fromUtf8(
        "Autostart will start once on you click on OK\n\nWARNING : do not face the light as it may injure your "
        "eyes.\n\n\u2022 The ZEM6 light will flash 3 times.\n\u2022 The total procedure will last few seconds\n"
        "\u2022 Press \u201cStart Autocheck\u201d to launch the procedure.\n");
    ask.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    ask.buttonTexts[QMessageBox::Ok] = QStringLiteral("Start Autocheck");
    // Anything but the renamed Ok button cancels, closing the box included.
    if (MessageBoxSeam::Ask(ask) != QMessageBox::Ok)
        return;
    std::string result;
    if (!WithInstrument([&] { result = InterfaceCamera::AutoCheck(); }))
        return;
    if (result == "OK")
        MessageBoxSeam::Result(QMessageBox::Information, QStringLiteral("AutoCheck Result"), QStringLiteral("Autocheck successfull"));
    else
        MessageBoxSeam::Result(QMessageBox::Critical, QStringLiteral("AutoCheck Result"), FromStd(result));
}

void MainWindow::on_actionErase_data_in_ZEM6_triggered()
{
    // Tested against the identity from the last check, without asking the instrument again.
    if (InterfaceCamera::SensorSN.empty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("No device"), QStringLiteral("No device found"));
        return;
    }
    MessageBoxSeam::Request confirm;
    confirm.icon = QMessageBox::Warning;
    confirm.title = QStringLiteral("Delete data in ZEM6");
    confirm.informativeText = QStringLiteral("WARNING : All data in ZEM6 will be deleted.\nThere will be no recovery method");
    confirm.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    confirm.defaultButton = QMessageBox::Cancel;
    confirm.buttonTexts[QMessageBox::Ok] = QStringLiteral(" ERASE ALL DATA ");
    if (MessageBoxSeam::Ask(confirm) != QMessageBox::Ok)
        return;
    // The same request is asked again with only its text changed: both boxes must be answered with
    // the erase button, and Cancel is the default each time.
    confirm.informativeText = QStringLiteral("WARNING : please confirm deleting action !!!!");
    if (MessageBoxSeam::Ask(confirm) != QMessageBox::Ok)
        return;
    std::string result;
    if (!WithInstrument([&] { result = InterfaceCamera::FormatSDCard(); }))
        return;
    // The result text is shown as given, whether the format succeeded or not.
    MessageBoxSeam::Information(this, QStringLiteral("Format result"), FromStd(result));
    // The storage figures changed: identify again and refresh the gauge.
    WithInstrument([] { InterfaceCamera::ConnectSensor(); });
    // Emitted even when the re-identification was refused as busy, so the gauge shows whatever
    // identity is stored.
    emit g_Project->SensorModeUpdated();
}

void MainWindow::on_actionRead_ZEM_Time_triggered()
{
    std::string result;
    if (!WithInstrument([&] { result = InterfaceCamera::ReadRTC(); }))
        return;
    MessageBoxSeam::Result(QMessageBox::Information, QStringLiteral("Time Read Result"), FromStd(result));
}

void MainWindow::on_actionSynchronize_ZEM_Time_triggered()
{
    std::string result;
    if (!WithInstrument([&] { result = InterfaceCamera::SetRTC(); }))
        return;
    // A result starting with "OK" carries the time after those two characters, which is all the
    // box shows; any other result is shown whole as an error.
    if (result.compare(0, 2, "OK") == 0)
        MessageBoxSeam::Result(QMessageBox::Information, QStringLiteral("Time Synchronization Result"),
                               QStringLiteral("Synchronization successfull at UTC : ") + FromStd(result.substr(2)));
    else
        MessageBoxSeam::Result(QMessageBox::Critical, QStringLiteral("Time Synchronization Result"), FromStd(result));
}

void MainWindow::on_actionView_current_Camera_HW_Conf_triggered()
{
    param_list_t hw;
    // hw is filled during the exchange and shown only after WithInstrument has returned.
    if (!WithInstrument([&] { InterfaceCamera::ReadHwConf(hw); }))
        return;
    DlgParamViewer::Show(QStringLiteral("Sensor current Hardware parameter"), &hw);
}

void MainWindow::on_actionView_current_Camera_ACQ_Conf_triggered()
{
    // The viewer shows ParamMgt::SensorAcqConf, which the read just made is to fill; a busy
    // refusal shows nothing.
    if (!WithInstrument([] { InterfaceCamera::ReadAcqConfs(); }))
        return;
    DlgAcqParamViewer::Show(QStringLiteral("Sensor current Acquisition parameter"), &ParamMgt::SensorAcqConf);
}

void MainWindow::on_actionView_Timetable_triggered()
{
    if (!WithInstrument([] { InterfaceCamera::ReadTimetable(); }))
        return;
    DlgTimetableViewer::Show(QStringLiteral("Sensor current Timetable"), &ParamMgt::SensorTimetable, false);
}

void MainWindow::on_actionView_camera_settings_HW_File_triggered()
{
    // The three file viewers read the project's files, not the instrument, so they need a project
    // but no lock; without a project they do nothing.
    if (g_Project->path.isEmpty())
        return;
    param_list_t hw;
    ParamMgt::LoadProjectHwConf(&hw);
    DlgParamViewer::Show(QStringLiteral("Project file Hardware parameter"), &hw);
}

void MainWindow::on_actionView_acquisition_settings_ACQ_File_triggered()
{
    if (g_Project->path.isEmpty())
        return;
    acq_conf_slots_t slotList;
    ParamMgt::LoadProjectAcqConfs(&slotList);
    DlgAcqParamViewer::Show(QStringLiteral("Project file Acquisition parameter"), &slotList);
}

void MainWindow::on_actionView_Timetable_File_triggered()
{
    if (g_Project->path.isEmpty())
        return;
    timetable_t timetable;
    ParamMgt::LoadProjectTimetable(&timetable);
    DlgTimetableViewer::Show(QStringLiteral("Project file Timetable"), &timetable, false);
}

void MainWindow::on_actionLive_Camera_triggered()
{
    // Opened on the last known identity; the live view tries the instrument lock itself on every
    // tick.
    if (InterfaceCamera::SensorSN.empty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("No device"), QStringLiteral("No device found"));
        return;
    }
    DlgLiveCamera::Show();
}

void MainWindow::on_actionDownload_Data_triggered()
{
    // Identifies again first, since the transfer page needs a connected instrument; a busy refusal
    // has already shown its box.
    if (!CheckSensorConnexion(false))
        return;
    if (InterfaceCamera::SensorSN.empty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("No device"), QStringLiteral("No device found"));
        return;
    }
    ui->swBottom->setCurrentWidget(ui->pageFFileTransfert);
}

void MainWindow::RunProgrammingEntry(bool needsPressureSensor, const std::function<void()>& openForm)
{
    try {
        // Refused while the worker holds the instrument: the busy box was the one box shown.
        if (!CheckProgrammingAllowed())
            return;
        // Judged from the hardware configuration just read: an empty Pressure_sensor_ref means no
        // pressure sensor.
        if (needsPressureSensor && GetParamAsText(&ParamMgt::SensorHwConf, "Pressure_sensor_ref").empty())
            throw std::runtime_error("Pressure sensor required for CTD Mode.");
        if (openForm)
            openForm();
    } catch (const std::exception& e) {
        // Exception texts are read as local 8-bit text.
        MessageBoxSeam::Warning(this, QStringLiteral("Unable to do Programmation"), QString::fromLocal8Bit(e.what()));
    }
}

void MainWindow::on_actionCTD_Mode_triggered()
{
    // Only CTD mode demands a pressure sensor; otherwise the entries differ only in the form they
    // open.
    RunProgrammingEntry(true, &FParamCtd::Show);
}

void MainWindow::on_actionAuto_Mode_triggered()
{
    RunProgrammingEntry(false, &FParamAuto::Show);
}

void MainWindow::on_actionSUPERVISED_Mode_triggered()
{
    RunProgrammingEntry(false, &FParamSupervised::Show);
}

void MainWindow::on_actionCTS5_USEA_mode_triggered()
{
    RunProgrammingEntry(false, &FParamCTS5::Show);
}

void MainWindow::on_actionALS_Sea_Explorer_triggered()
{
    RunProgrammingEntry(false, &FParamALS::Show);
}

void MainWindow::on_actionCSCS_SeaGlider_triggered()
{
    RunProgrammingEntry(false, &FParamCSCS::Show);
}

void MainWindow::on_actionTIME_Mode_triggered()
{
    RunProgrammingEntry(false, &FParamTime::Show);
}
