// The main window: construction, start-up in its order, the connection check,
// the dashboard, the menus and the instrument actions, against the simulated
// instrument through the program's own serial code.
#include "core/FileSync.h"
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrListView.h"
#include "core/PelTraceMgrShutdown.h"
#include "console/DlgSerialTerminal.h"
#include "console/SerialTraceWindow.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/comm.h"
#include "instrument/params.h"
#include "mainwindow/DlgAppSettings.h"
#include "mainwindow/DlgLogin.h"
#include "mainwindow/LightWidget.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TerminateClose.h"
#include "programming/DlgAcqParamViewer.h"
#include "programming/DlgParamViewer.h"
#include "programming/DlgTimetableViewer.h"
#include "programming/FParamAuto.h"
#include "core/MessageBoxSeam.h"
#include "core/QMobelApplication.h"
#include "project/CThWorker.h"
#include "project/Project.h"

#include "BoxCapture.h"
#include "Complaints.h"
#include "FolderHold.h"
#include "HeldInstrument.h"
#include "HeldWorkerTask.h"
#include "ModalLoop.h"
#include "QtTestStd.h"
#include "SimInstrument.h"
#include "TestProject.h"
#include "TestSandbox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using sim::Model;
using sim::SimInstrument;
using sim::SimRule;

namespace {
// Gives the whole file, or an empty array when it cannot be opened, so a log check below fails
// with its own message instead of stopping on a missing file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using Boxes = BoxCapture;

}

// Qt Test runs each private slot as a case, in the order declared, with init before and cleanup
// after each one and initTestCase once before all. A slot ending in _data supplies rows, and its
// partner runs once per row. The cases share g_Project, g_Worker, the settings store and the two
// log files in the working folder. Each log check therefore looks for its own line rather than for
// the whole file.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serialDispatcherRunsBeforeMain();
    void constructionAndClose();
    void serialErrorsAreTraced();
    void menus();
    void recentProjectsMenu();
    void loginAtStartup_data();
    void loginAtStartup();
    void waitBanner();
    void refusedOpeningPrintsNothing_data();
    void refusedOpeningPrintsNothing();
    void serialMonitorAndSettingsDialog();

    // Start-up cases: each builds its window through startWindow and, when it needs an instrument,
    // keeps a simulator in sim so that cleanup can close the port before the simulator goes.
    void startupWithoutInstrument_data();
    void startupWithoutInstrument();
    void startupAgainstSimulator();
    void startupRefusesProjectOfAnotherInstrument();
    void startupLeavesAProjectHeldByAnotherProgram();
    void instrumentChangeUnloadsProject();
    void retryComparesWithIdentityBeforeFirstAttempt();

    void instrumentActions();
    void eraseNeedsTwoConfirmations();
    void actionsWithClosedPort();
    void actionRefusedWhileWorkerHoldsInstrument();
    void programmingEntries();
    void configurationViews();

    void closeRefusedWhileTaskRuns();
    void sigtermStopsTheWorkerAndClosesWithoutABox();

private:
    // A window started against the simulator (or against no port when sim is null).
    std::unique_ptr<MainWindow> startWindow(const QString& port);
    // The identification as the instrument sees it, recorded once per model.
    std::vector<std::string> identification();
    // A project folder of the instrument whose serial number is sn, holding the
    // current configuration as its configuration files.
    QString makeProject(const QString& sn, const QString& cruise);

    // Looks a child up by object name anywhere under w. When none is found it logs the name and
    // returns null, so a renamed widget or action shows by name in the test output.
    template <class T>
    static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qWarning("no child %s", name);
        return c;
    }
    // Actions are QObject children of the window, so the same lookup by object name reaches them.
    static QAction* action(QWidget* w, const char* name) { return child<QAction>(w, name); }

    // The current case's simulated instrument, or null. cleanup closes the port before resetting
    // it, so the program never keeps a port open on a simulator that is gone.
    std::unique_ptr<SimInstrument> sim;
};

// Runs once before the first case. The names set here decide which file a QSettings built with no
// arguments reads, and constructionAndClose checks that the window keeps them.
void TestMainWindow::initTestCase()
{
    // The store the main window names, from the start, so that what a test
    // sets before its window exists is what the window reads.
    QCoreApplication::setOrganizationName(QStringLiteral("DIZOvo"));
    QCoreApplication::setApplicationName(QStringLiteral("DIZOvo"));
    // Some cases open projects before their window exists; the window keeps this one.
    if (!g_Project)
        g_Project = new Project(nullptr);
}

void TestMainWindow::init()
{
    // Every case starts from an empty store. Otherwise a serial port, a recent project or a login
    // choice written by an earlier case would change what the next window does at start-up.
    QSettings().clear();
    // Known operator: the login dialog stays closed unless a test wants it.
    QSettings s;
    s.setValue("user_name", "Ann Lee");
    s.setValue("user_email", "ann@sea.org");
    // Only the exact text "Y" keeps the login dialog shut; loginAtStartup shows that "y" lets it
    // open.
    s.setValue("hidelogin", "Y");
}

void TestMainWindow::cleanup()
{
    // Order matters. The port is closed and the identity cleared before the simulator is
    // destroyed, and the project is unloaded with an empty path. The next case then starts with no
    // instrument, no project and no open port.
    close_comm();
    InterfaceCamera::ClearSensorInfo();
    if (g_Project)
        g_Project->Load(QString(), true);
    // The login dialog outlives the window that showed it, so it is hidden here rather than left
    // visible into the next case.
    if (g_DlgLogin)
        g_DlgLogin->hide();
    sim.reset();
}

// A null port leaves the setting as init cleared it, so the window starts with no port. Any other
// value, even a missing device, is written before the window is built, because its start-up reads
// the setting.
std::unique_ptr<MainWindow> TestMainWindow::startWindow(const QString& port)
{
    if (!port.isNull())
        QSettings().setValue("serialport", port);
    auto w = std::make_unique<MainWindow>(nullptr);
    // Showing is what starts the start-up; cases that build a MainWindow without showing it get no
    // start-up at all.
    w->show();
    // Start-up runs from the event loop; an identification takes a few seconds.
    if (!QTest::qWaitFor([&] { return w->StartupDone(); }, 60000))
        qWarning("start-up did not end");
    // On a time-out the window is still returned, and the case's own checks then fail on whatever
    // the start-up did not do.
    return w;
}

// Records the exact commands one identification sends, for comparison with what a window's
// start-up sends. The log is cleared before and after, so what the caller records next starts
// empty.
std::vector<std::string> TestMainWindow::identification()
{
    sim->clearLog();
    InterfaceCamera::ConnectSensor();
    const auto lines = sim->commands();
    sim->clearLog();
    return lines;
}

// For sn "001" and cruise "open" the folder is <sandbox>/projects/zem6_sn001_2024_open. mkpath
// accepts an existing folder, so a second call with the same values writes over the same project.
QString TestMainWindow::makeProject(const QString& sn, const QString& cruise)
{
    const QString path = TestSandbox::Root() + QStringLiteral("/projects/zem6_sn%1_2024_%2").arg(sn, cruise);
    QDir().mkpath(path + "/config");
    QDir().mkpath(path + "/raw");
    // With no instrument identified, the hardware set is empty and the config folder stays empty.
    // Otherwise the hardware file is written, then one file per acquisition slot that holds
    // values.
    if (!ParamMgt::SensorHwConf.empty()) {
        write_params_to_file((path + "/config/HW_CONF_" + sn + ".txt").toStdString(), &ParamMgt::SensorHwConf);
        int n = 0;
        for (auto& slot : ParamMgt::SensorAcqConf) {
            // Empty slots are skipped and use up no number: slots A, empty, B give acq_0.txt and
            // acq_1.txt.
            if (!slot.empty())
                write_params_to_file(QStringLiteral("%1/config/acq_%2.txt").arg(path).arg(n++).toStdString(), &slot);
        }
    }
    return path;
}

// ---- construction, menus, settings ----

void TestMainWindow::serialDispatcherRunsBeforeMain()
{
    // Created by the main window's module during static initialisation.
    QVERIFY(SerialTraceDispatcher);
    // The serial channel has a dispatcher of its own, running before any window exists and
    // distinct from the default channel's. This is how serial traffic reaches a log file of its
    // own, as constructionAndClose checks.
    QVERIFY(SerialTraceDispatcher->isRunning());
    QCOMPARE(SerialTraceChannel->GetDispatcher(), SerialTraceDispatcher);
    QVERIFY(SerialTraceDispatcher != PelTraceMgrChannel::Default()->GetDispatcher());
}

void TestMainWindow::constructionAndClose()
{
    {
        // Building the window registers it as g_MainWindow, and the case then finds the shared
        // project and worker present.
        auto* w = new MainWindow(nullptr);
        QCOMPARE(g_MainWindow, w);
        QVERIFY(g_Project && g_Worker);
        // The project has no parent, so deleting the window leaves it alive; the second window
        // below relies on that.
        QCOMPARE(g_Project->parent(), nullptr);
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("DIZOvo"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("DIZOvo"));
        // The default store is the program's, inside the test's own settings folder.
        QVERIFY(QSettings().fileName().startsWith(TestSandbox::Root()));
        QVERIFY(QSettings().fileName().contains(QStringLiteral("DIZOvo")));
        QCOMPARE(w->windowTitle(), QStringLiteral("ZEM App 2 V2.4 : 2025-06-16"));

        // The trace list lies in the dashboard's trace area.
        auto* tree = child<QWidget>(w, "widget_2")->findChild<QTreeView*>(QStringLiteral("PelTraceMgrTreeView"));
        QVERIFY(tree);
        QCOMPARE(tree->model(), w->TraceList()->Model());

        auto* pages = child<QStackedWidget>(w, "swBottom");
        // The bottom area holds exactly three pages in this order and starts on the sequences
        // page; the page actions in menus() switch between them.
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->widget(0)->objectName(), QStringLiteral("pageFPrjSeq"));
        QCOMPARE(pages->widget(1)->objectName(), QStringLiteral("pageFPrjSample"));
        QCOMPARE(pages->widget(2)->objectName(), QStringLiteral("pageFFileTransfert"));
        QCOMPARE(pages->currentIndex(), 0);

        // Trace takes a printf-style format, so the command goes in through "%s". After Flush both
        // log files hold what was traced so far. The command must reach the serial log and stay
        // out of the main log.
        SerialTraceChannel->Trace("send", PelTraceMgrLevel::Debug, "%s", "$help;");
        PelTraceMgrShutdown::Flush();
        const QByteArray log = readFile(QStringLiteral("DIZovo.log"));
        QVERIFY2(log.contains("\tInformation\tMainWindow\tStarted Trace Manager\r\n"), log.constData());
        QVERIFY(!log.contains("$help;"));
        // Level and module columns are padded to ten characters: "Debug" gets five spaces and
        // "send" six, while "Information" and "MainWindow" already reach ten and get none.
        QVERIFY(readFile(QStringLiteral("DIZovo.serial.log")).contains("\tDebug     \tsend      \t$help;\r\n"));
        // The trace list is filled through the dispatcher, later than the file, so the check is
        // retried; column 3 of its model holds the message text.
        QTRY_VERIFY(!w->TraceList()->Model()->findItems(QStringLiteral("Started Trace Manager"), Qt::MatchExactly, 3).isEmpty());
        delete w;
    }
    // Deleting the window clears the global pointer it had set.
    QCOMPARE(g_MainWindow, nullptr);
    // The project and the worker outlive the window and are never replaced.
    Project* const project = g_Project;
    CThWorker* const worker = g_Worker;
    // A second window reuses the globals the first one left instead of making new ones.
    MainWindow second(nullptr);
    QCOMPARE(g_Project, project);
    QCOMPARE(g_Worker, worker);
}

void TestMainWindow::serialErrorsAreTraced()
{
    MainWindow w(nullptr);
    // "-1" is not a device, so opening fails. The error is expected in both the main log and the
    // serial log, with its module column padded to ten characters like every other.
    QVERIFY(!init_comm("-1", 38400));
    PelTraceMgrShutdown::Flush();
    const QByteArray line = "\tKalOS     \tinit_comm:Error while opening -1 : ";
    const QByteArray log = readFile(QStringLiteral("DIZovo.log"));
    QVERIFY2(log.contains("\tError     " + line), log.constData());
    QVERIFY(readFile(QStringLiteral("DIZovo.serial.log")).contains("\tError     " + line));

    // Traffic is written as it came, a percent sign included.
    CommRecvToTrace("$PU:hwinfo:100%s;");
    PelTraceMgrShutdown::Flush();
    // The received text is written as data. Had it been used as the trace's format, its "%s" would
    // have been expanded instead of appearing as it is.
    QVERIFY(readFile(QStringLiteral("DIZovo.serial.log")).contains("\tDebug     \trecv      \t$PU:hwinfo:100%s;\r\n"));
}

void TestMainWindow::menus()
{
    MainWindow w(nullptr);
    // Lists a menu's visible entries, with a separator shown as "-". Hidden entries are left out,
    // so the entries this build hides are absent from the expected lists.
    auto entries = [&](const char* menuName) {
        QStringList texts;
        for (QAction* a : child<QMenu>(&w, menuName)->actions()) {
            if (!a->isVisible())
                continue;
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        return texts;
    };
    QStringList bar;
    for (QAction* a : w.menuBar()->actions())
        bar << a->text();
    // Login is the bar's last action, and loginAtStartup reads the logged-in name from that
    // position.
    QCOMPARE(bar, QStringList({ "&File", "&Project", "&Sensor", "Data", "&Help", "Login" }));

    // The ampersand in "&Open project" is what gives the Alt+O mnemonic checked next.
    QCOMPARE(entries("menuFile"), QStringList({ "&Open project", "Open Recent", "-",
                                                "Stop at the end of current task", "-", "Exit" }));
    // Its mnemonic is a key of a Latin keyboard.
    QCOMPARE(QKeySequence::mnemonic(action(&w, "action_pen_project")->text()).toString(), QStringLiteral("Alt+O"));
    QCOMPARE(entries("menu_Tools"), QStringList({ "Create &new project", "Manage downloaded sequences", "Merge sequences",
                                                  "Manage samples", "-", "Edit project metadata", "-",
                                                  "View camera settings (HW) File", "View acquisition settings (ACQ) File",
                                                  "View Timetable File" }));
    QCOMPARE(entries("menu_Sensor"), QStringList({ "Connect to sensor", "Reboot sensor and disconnect", "Autocheck", "-",
                                                   "Check ZEM Time", "Synchronize ZEM Time with PC (UTC)", "-",
                                                   "Program ZEM6", "View camera settings (HW)",
                                                   "View acquisition settings (ACQ)", "View Timetable", "-",
                                                   "Monitor serial port", "Open KalOS terminal", "-", "Live Camera" }));
    QCOMPARE(entries("menuProgram_ZEM6"), QStringList({ "CTD", "AUTO", "SUPERVISED", "ALS : SeaExplorer",
                                                        "CSCS : SeaGlider", "TIME" }));
    QCOMPARE(entries("menuTools"), QStringList({ "Download sequences", "Delete sequence in ZEM6" }));
    QCOMPARE(entries("menu_Help"), QStringList({ "Application settings" }));
    QVERIFY(!action(&w, "actiontest")->isVisible());
    QVERIFY(!action(&w, "actionCTS5_USEA_mode")->isVisible());
    // Exit uses the platform's standard Quit key sequence, not a fixed one.
    QCOMPARE(action(&w, "actionExit")->shortcut(), QKeySequence(QKeySequence::Quit));

    // What this build can do is on; what comes later is present but off.
    for (const char* on : { "action_pen_project", "actionStop_asynchronous_job_ASAP", "actionExit",
                            "actionCreate_new_project", "actionProject_settings",
                            "actionProject_sequences", "actionProject_samples", "actionCheck_connection",
                            "actionReboot_and_disconnect", "actionAutocheck", "actionRead_ZEM_Time",
                            "actionSynchronize_ZEM_Time", "actionView_serial_monitoring",
                            "actionErase_data_in_ZEM6", "actionApplication_settings",
                            "actionView_current_Camera_HW_Conf", "actionView_current_Camera_ACQ_Conf",
                            "actionView_camera_settings_HW_File", "actionView_acquisition_settings_ACQ_File",
                            "actionCTD_Mode", "actionAuto_Mode", "actionALS_Sea_Explorer", "actionCSCS_SeaGlider",
                            "actionSUPERVISED_Mode", "actionTIME_Mode", "actionView_Timetable",
                            "actionView_Timetable_File", "actionDownload_Data", "actionOpen_KalOS_terminal",
                            "actionLive_Camera", "actionMerge_sequences" })
        QVERIFY2(action(&w, on)->isEnabled(), on);

    // Page switches.
    auto* pages = child<QStackedWidget>(&w, "swBottom");
    // Triggering a page action switches the bottom stack, and the check reads the current page by
    // object name.
    action(&w, "actionProject_samples")->trigger();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageFPrjSample"));
    action(&w, "actionProject_sequences")->trigger();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageFPrjSeq"));
}

// The menu has 25 fixed entries, hidden while unused, with the most recent project first.
void TestMainWindow::recentProjectsMenu()
{
    MainWindow w(nullptr);
    auto visibleRecent = [&] {
        QStringList texts;
        for (QAction* a : child<QMenu>(&w, "recentFilesMenu_2")->actions())
            if (a->isVisible())
                texts << a->text();
        return texts;
    };
    QCOMPARE(child<QMenu>(&w, "recentFilesMenu_2")->actions().size(), 25);
    QVERIFY(visibleRecent().isEmpty());
    const QString a = TestSandbox::Root() + "/cruise1/zem6_sn001_2024_a";
    QDir().mkpath(a + "/config");
    // Opening the same project twice leaves a single entry, and closing with an empty path adds
    // none.
    g_Project->Load(a, true);
    g_Project->Load(a, true);
    g_Project->Load(QString(), true); // closing adds nothing
    // An entry shows the last two parts of its path: here the parent folder and the project
    // folder.
    QCOMPARE(visibleRecent(), QStringList({ "cruise1/zem6_sn001_2024_a" }));
    // Twenty-six additions on top of the one entry give 27 projects for 25 places. The newest,
    // sn25, comes first, and the project opened above, being among the oldest, is no longer shown.
    for (int i = 0; i < 26; ++i)
        w.AddRecentFile(QStringLiteral("/p/zem6_sn%1_2024_x").arg(i));
    const QStringList shown = visibleRecent();
    QCOMPARE(shown.size(), 25);
    QCOMPARE(shown.first(), QStringLiteral("p/zem6_sn25_2024_x"));
    QVERIFY(!shown.contains("cruise1/zem6_sn001_2024_a"));
}

void TestMainWindow::loginAtStartup_data()
{
    QTest::addColumn<QString>("hide");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("hidden") << "Y" << false;
    QTest::newRow("lower-case y") << "y" << true;
}

void TestMainWindow::loginAtStartup()
{
    QFETCH(QString, hide);
    QFETCH(bool, dialog);
    // The row's value replaces the "Y" that init wrote.
    QSettings().setValue("hidelogin", hide);
    Boxes boxes;
    auto w = startWindow(QString());
    // A null dialog pointer counts as no dialog shown.
    QCOMPARE(g_DlgLogin != nullptr && g_DlgLogin->isVisible(), dialog);
    const QString login = w->menuBar()->actions().last()->text();
    // Without the dialog, the operator known from init is named after leading spaces. With the
    // dialog, the entry still reads Login until someone signs in.
    QCOMPARE(login, dialog ? QStringLiteral("Login") : QStringLiteral("             logged as : Ann Lee"));
    if (dialog) {
        // Signing in names the operator in the menu bar at once.
        g_DlgLogin->findChild<QLineEdit*>("edName")->setText("Bo Sun");
        // Signing in renames the menu bar entry at once, with no new start-up.
        g_DlgLogin->findChild<QPushButton*>("btSignIn")->click();
        QCOMPARE(w->menuBar()->actions().last()->text(), QStringLiteral("             logged as : Bo Sun"));
    }
}

void TestMainWindow::waitBanner()
{
    MainWindow w(nullptr);
    w.show();
    // The banner is found among all labels by its first line. Its text and its place, 600 by 300
    // at 200,100, are fixed.
    w.ShowProjectOpeningMessage();
    QLabel* banner = nullptr;
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->text().startsWith("Project opening in progress..."))
            banner = l;
    QVERIFY(banner);
    QVERIFY(banner->isVisible());
    QCOMPARE(banner->text(), QStringLiteral("Project opening in progress...\nMay take long time on big project\nBe patient"));
    QCOMPARE(banner->geometry(), QRect(200, 100, 600, 300));
    // Every project load hides it, also one that opened nothing.
    g_Project->Load(TestSandbox::Root() + "/no/such/zem6_sn1_2024_x", true);
    // The load above, of a folder that does not exist, opened nothing and still hid the banner.
    // ShowWaitMessage then shows it for any text and hides it again for an empty one.
    QVERIFY(!banner->isVisible());
    w.ShowWaitMessage("Merging");
    QVERIFY(banner->isVisible());
    w.ShowWaitMessage(QString());
    QVERIFY(!banner->isVisible());
}

void TestMainWindow::refusedOpeningPrintsNothing_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("no config subfolder") << "zem6_sn001_2024_noconfig";
    QTest::newRow("no such folder") << "zem6_sn001_2024_missing";
}

void TestMainWindow::refusedOpeningPrintsNothing()
{
    QFETCH(QString, folder);
    MainWindow w(nullptr); // not shown: no start-up of its own meanwhile
    // Opening a project first makes the refused load a change from open to closed, which the pages
    // and the dashboard must follow.
    g_Project->Load(makeProject("001", "open"), true);
    QVERIFY(!g_Project->path.isEmpty());
    const QString refused = TestSandbox::Root() + "/projects/" + folder;
    // The first row's folder gets only a raw subfolder, so it exists without config; the second
    // row's folder is never made.
    QDir().mkpath(TestSandbox::Root() + "/projects/zem6_sn001_2024_noconfig/raw");
    // The pages and the dashboard follow the closed project without a word.
    Complaints complaints;
    // Whatever Complaints collects while the refused load runs must stay empty, and the project
    // path goes back to empty.
    g_Project->Load(refused, true);
    QCOMPARE(g_Project->path, QString());
    const QStringList complained = complaints.all();
    QVERIFY2(complained.isEmpty(), qPrintable(complained.join('\n')));
}

void TestMainWindow::serialMonitorAndSettingsDialog()
{
    // With the serial monitor setting on, start-up opens the monitor window. Closing it and
    // triggering the menu entry brings it back.
    QSettings().setValue("serialmonitor", 1);
    Boxes boxes;
    auto w = startWindow(QString());
    QVERIFY(SerialTraceWindow::Instance() && SerialTraceWindow::Instance()->isVisible());
    SerialTraceWindow::Close();
    action(w.get(), "actionView_serial_monitoring")->trigger();
    QVERIFY(SerialTraceWindow::Instance()->isVisible());

    // Saving the settings reopens the port at once.
    sim = std::make_unique<SimInstrument>();
    // The simulator appears only after the window started with no port, so the settings dialog's
    // save is what opens this port.
    const QString device = QString::fromStdString(sim->devicePath());
    action(w.get(), "actionApplication_settings")->trigger();
    QVERIFY(g_DlgAppSettings && g_DlgAppSettings->isVisible());
    g_DlgAppSettings->findChild<QComboBox*>("edSerialPort")->setCurrentText(device);
    g_DlgAppSettings->findChild<QPushButton*>("btsavemetadata")->click();
    QVERIFY(is_comm_open());
    QCOMPARE(QString::fromStdString(comm_port_name), device);
    // The status bar names the opened port in dark green; the check passes if any one label has
    // both the name and the colour.
    bool green = false;
    for (QLabel* l : w->statusBar()->findChildren<QLabel*>())
        green |= l->text() == device && l->palette().color(QPalette::WindowText) == QColor(Qt::darkGreen);
    QVERIFY(green);

    // Closing the window closes the monitor.
    QVERIFY(w->close());
    // The operator's close succeeded with nothing running and hid the monitor, and no box came up
    // at any point in the case.
    QVERIFY(!SerialTraceWindow::Instance()->isVisible());
    QVERIFY(boxes.shown.isEmpty());
}

// ---- start-up ----

void TestMainWindow::startupWithoutInstrument_data()
{
    // Each row gives the port setting, the text the status bar should show, whether the port
    // opens, and the reason the check adds. "SIM", "HELD" and "SANDBOX" are placeholders that the
    // case replaces with real paths.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("opens");
    // Why the port could not be opened, which the operator's check adds to its box.
    QTest::addColumn<QString>("reason");
    // The platform's own text for an errno value, so the expected reason matches the C library of
    // the machine running the test.
    const auto system = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    // With no port set, the status bar shows "-1".
    QTest::newRow("no setting") << QString() << "-1" << false << "not a serial device";
    QTest::newRow("missing device") << "/dev/ttyUSB97" << "/dev/ttyUSB97" << false << system(ENOENT);
    QTest::newRow("not a serial line") << "SANDBOX/notatty" << "SANDBOX/notatty" << false << system(ENOTTY);
    QTest::newRow("held by another program") << "HELD" << "HELD" << false
                                             << "Device or resource busy (locked by another program)";
    // The port opens but the simulator never answers, so the box holds the checks alone, with no
    // reason added.
    QTest::newRow("silent instrument") << "SIM" << "SIM" << true << QString();
}

void TestMainWindow::startupWithoutInstrument()
{
    QFETCH(QString, port);
    QFETCH(QString, shown);
    QFETCH(bool, opens);
    QFETCH(QString, reason);
    // The scope guard closes the descriptor on every way out of the case, also when a failed check
    // returns early.
    int otherProgram = -1; // the other program's hold on the port
    const auto release = qScopeGuard([&otherProgram] {
        if (otherProgram >= 0)
            ::close(otherProgram);
    });
    if (port == "SIM" || port == "HELD") {
        sim = std::make_unique<SimInstrument>();
        // A rule that silences the simulator: commands arrive, but no answer comes back.
        sim->addRule(SimRule("").silence());
        if (port == "HELD") {
            // Opens the device as another program would and takes an exclusive lock. LOCK_NB makes
            // flock fail at once, instead of waiting, if the lock were already taken.
            otherProgram = ::open(sim->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(otherProgram >= 0 && ::flock(otherProgram, LOCK_EX | LOCK_NB) == 0);
        }
        // The placeholder becomes the device path, used both for the setting and for the expected
        // status text.
        port = shown = QString::fromStdString(sim->devicePath());
    } else if (port.startsWith("SANDBOX")) {
        // A regular file in the sandbox. Opening it as a file works, but it is not a terminal, so
        // the serial set-up fails with ENOTTY.
        port.replace("SANDBOX", TestSandbox::Root());
        shown = port;
        QFile f(port);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Boxes boxes;
    auto w = startWindow(port);
    // Start-up ends even when the port failed or the instrument stays silent.
    QVERIFY(w->StartupDone());
    // Says so in the status bar and the serial log, shows no box, stays usable.
    QLabel* status = nullptr;
    for (QLabel* l : w->statusBar()->findChildren<QLabel*>())
        if (l->text() == shown)
            status = l;
    QVERIFY2(status, qPrintable(shown));
    // Dark green when the port opened and red when it did not, whatever the instrument answers.
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(opens ? Qt::darkGreen : Qt::red));
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.titles().join(", ")));
    PelTraceMgrShutdown::Flush();
    const QByteArray serialLog = readFile("DIZovo.serial.log");
    // For the first row the expected line is "Open -1@38400 FAILED". For the silent simulator it
    // ends in OK, since the port itself opened.
    const QByteArray open = QStringLiteral("Open %1@38400 %2\r\n").arg(shown, opens ? "OK" : "FAILED").toLatin1();
    QVERIFY2(serialLog.contains(open), serialLog.constData());

    // With no identity, the serial field, the connection light, the card gauge and the pressure
    // light all keep their empty state.
    QVERIFY(child<QLineEdit>(w.get(), "edSN")->text().isEmpty());
    QVERIFY(!child<LightWidget>(w.get(), "wLedConnected")->isOn());
    QCOMPARE(child<QProgressBar>(w.get(), "progressBar")->value(), 0);
    QCOMPARE(child<QProgressBar>(w.get(), "progressBar")->format(), QString());
    QCOMPARE(child<QWidget>(w.get(), "wLedCptPression")->styleSheet(),
             QStringLiteral("background-color:white;border:1px solid black;"));
    // After a start-up without an instrument the samples page is shown, not the sequences page a
    // new window starts on.
    QCOMPARE(child<QStackedWidget>(w.get(), "swBottom")->currentWidget()->objectName(), QStringLiteral("pageFPrjSample"));

    // Usable: the operator's check reports the missing instrument, and why
    // the port did not open when it did not.
    action(w.get(), "actionCheck_connection")->trigger();
    QCOMPARE(boxes.titles(), QStringList({ "Communication error" }));
    // Ok and Retry are offered, and the case expects just the one box.
    QCOMPARE(boxes.shown[0].buttons, QMessageBox::Ok | QMessageBox::Retry);
    const QString checks = "NO RS232 communication with the ZEM\n"
                           " - Check that the ZEM6 is powered\n"
                           " - Check that the ZEM is connected by RS232 to your computer\n"
                           " - Check the COM port indicated in the Application Settings\n"
                           " - Check the DIZovo version compatibilty in the Application settings";
    // The reason is added after a blank line only when the port could not be opened.
    QCOMPARE(boxes.shown[0].text,
             reason.isEmpty() ? checks : checks + "\n\nThe serial port " + shown + " could not be opened: " + reason);
    // For the silent simulator, commands on the open port show that the check really sent
    // something.
    if (opens)
        QVERIFY(sim->commandCount() > 0);
}

void TestMainWindow::startupAgainstSimulator()
{
    // Identifying by hand first gives the serial number and the exact commands of one
    // identification. Both are needed to build the project and the expected start-up traffic.
    sim = std::make_unique<SimInstrument>(Model::HF);
    QVERIFY(init_comm(sim->devicePath(), 38400));
    const std::vector<std::string> ident = identification();
    QVERIFY(!InterfaceCamera::SensorSN.empty());
    const QString sn = QString::fromStdString(InterfaceCamera::SensorSN);
    // The project holds this instrument's configuration, then the instrument's changes.
    const QString project = makeProject(sn, "leg1");
    // Changed after the project's files were written, so the instrument now differs from the
    // project in this one value.
    sim->setHardwareValue("Gain", "17");
    // What opening this project sends by itself (its own instrument check).
    sim->clearLog();
    // Opening the project alone is recorded as its own command list. Then everything is undone:
    // project closed, port closed, identity cleared and log cleared, with the project left as the
    // only recent entry for the window to reopen.
    g_Project->Load(project, false);
    const std::vector<std::string> load = sim->commands();
    g_Project->Load(QString(), true);
    close_comm();
    InterfaceCamera::ClearSensorInfo();
    QSettings().setValue("recentFiles", QStringList({ project }));
    sim->clearLog();

    Boxes boxes;
    // The Yes queued here answers the first box, which offers the instrument's differing
    // configuration.
    boxes.answers << QMessageBox::Yes;
    auto w = startWindow(QString::fromStdString(sim->devicePath()));

    // The port opens, the last project is opened, then the check identifies
    // the instrument: in this order, and nothing else.
    std::vector<std::string> expected = load;
    // The expected traffic is the project's own check followed by one identification, in that
    // order, with nothing in between or after.
    expected.insert(expected.end(), ident.begin(), ident.end());
    QCOMPARE(sim->commands(), expected);
    QCOMPARE(g_Project->path, project);

    // The differing configuration was offered, and accepted: archived, rewritten.
    QCOMPARE(boxes.titles(), QStringList({ "Parameters differ" }));
    QVERIFY(boxes.shown[0].text.contains("Gain"));
    // No is the default, so Enter would keep the project's files. Accepting left exactly one
    // parameter archive in the config folder.
    QCOMPARE(boxes.shown[0].defaultButton, QMessageBox::No);
    QCOMPARE(QDir(project + "/config").entryList({ "param_archive_*.zip" }).size(), 1);

    // Dashboard.
    QCOMPARE(child<QLineEdit>(w.get(), "edSN")->text(), sn);
    QCOMPARE(child<QLineEdit>(w.get(), "edLightSN")->text(), QString::fromStdString(InterfaceCamera::LightSN));
    QVERIFY(!child<QLineEdit>(w.get(), "edLightSN")->text().isEmpty());
    QVERIFY(child<LightWidget>(w.get(), "wLedConnected")->isOn());
    QCOMPARE(child<QLineEdit>(w.get(), "edMode")->text(), QString::fromStdString(ParamMgt::DetectSensorMode(false)));
    QCOMPARE(child<QLabel>(w.get(), "lblVoltage")->text(), QStringLiteral("Input voltage = ") + InterfaceCamera::InputVoltage);
    QVERIFY(!InterfaceCamera::InputVoltage.isEmpty() && InterfaceCamera::InputVoltage != "?");
    const sim::SimState state = sim->snapshot();
    // The gauge shows free space as a truncated percentage. With 1500 MB free of 4096, that is
    // 36.6, shown as 36, and the text reads "1.465 / 4.000 GB": each value is divided by 1024 and
    // kept to three decimals.
    const int percent = int(double(state.card.freeMB) * 100 / double(state.card.totalMB));
    QCOMPARE(child<QProgressBar>(w.get(), "progressBar")->value(), percent);
    QCOMPARE(child<QProgressBar>(w.get(), "progressBar")->format(),
             QStringLiteral("%1 / %2 GB").arg(state.card.freeMB / 1024.0, 0, 'f', 3).arg(state.card.totalMB / 1024.0, 0, 'f', 3));
    // The pressure light is green only when the hardware set names a pressure sensor reference.
    const bool pressure = !GetParamAsText(&ParamMgt::SensorHwConf, "Pressure_sensor_ref").empty();
    QCOMPARE(child<QWidget>(w.get(), "wLedCptPression")->styleSheet(),
             pressure ? QStringLiteral("background-color:green;border:1px solid black;")
                      : QStringLiteral("background-color:white;border:1px solid black;"));
    QCOMPARE(child<QLineEdit>(w.get(), "edProjectFolderName")->text(), project);

    // A second show runs nothing again.
    sim->clearLog();
    // Hiding and showing again sends no command within 200 ms: start-up runs for the first show
    // only.
    w->hide();
    w->show();
    QTest::qWait(200);
    QCOMPARE(sim->commandCount(), 0);
}

void TestMainWindow::startupRefusesProjectOfAnotherInstrument()
{
    sim = std::make_unique<SimInstrument>();
    // The last project belongs to another serial number. Start-up identifies the instrument,
    // leaves that project closed and shows no box.
    const QString other = makeProject("999", "other");
    QSettings().setValue("recentFiles", QStringList({ other }));
    Boxes boxes;
    auto w = startWindow(QString::fromStdString(sim->devicePath()));
    QVERIFY(!InterfaceCamera::SensorSN.empty());
    QCOMPARE(g_Project->path, QString());
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(child<QLineEdit>(w.get(), "edSN")->text(), QString::fromStdString(InterfaceCamera::SensorSN));
}

// Two programs with one settings file both reopen the last project: the
// second opens none, says why, and can open it once the first has closed it.
// Asked for again while it is held, from the recent list, the folder chooser
// or the creation of a project, it says why each time.
void TestMainWindow::startupLeavesAProjectHeldByAnotherProgram()
{
    const QString project = makeProject("778", "held");
    QSettings().setValue("recentFiles", QStringList({ project }));
    // Takes the folder's hold as a second program would and returns its descriptor. The guard
    // closes it unless the case has already done so.
    int other = FolderHold::AsAnotherProgram(project);
    QVERIFY(other >= 0);
    const auto end = qScopeGuard([&other] {
        if (other >= 0)
            ::close(other);
    });
    Boxes boxes;
    // With no port, the only thing start-up can do with the project is try to reopen it.
    auto w = startWindow(QString());
    QCOMPARE(g_Project->path, QString());
    // The message names the folder with the platform's separators, and it is also traced as an
    // Error of the project module.
    const auto told = [](const QString& folder) {
        return "The project " + QDir::toNativeSeparators(folder)
            + " is open in another running DIZovo, or that program's jobs still work in it. Close it there, or "
              "wait for its jobs to end, then open it here.";
    };
    QCOMPARE(boxes.titles(), QStringList({ "Project open in another DIZovo" }));
    QCOMPARE(boxes.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(Boxes::textOf(boxes.shown[0]), told(project));
    PelTraceMgrShutdown::Flush();
    const QByteArray log = readFile(QStringLiteral("DIZovo.log"));
    QVERIFY2(log.contains("\tError     \tProject   \t" + told(project).toLatin1() + "\r\n"), log.constData());

    // The first recent entry carries the full path in its data. Triggering it while the hold lasts
    // brings the second box.
    QAction* recent = child<QMenu>(w.get(), "recentFilesMenu_2")->actions().first();
    QCOMPARE(recent->data().toString(), project);
    recent->trigger();
    // The first function clicks the folder button, which opens a modal chooser. The second runs
    // inside that loop, points the chooser at the held project and accepts, which brings the third
    // box.
    QVERIFY(RunInModalLoop([&] { child<QAbstractButton>(w.get(), "toolButton")->click(); }, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        chooser->setDirectory(project);
        static_cast<QDialog*>(chooser)->accept();
    }));
    // Another program opens the new project between its making and its
    // opening here: when its template reaches the disk.
    const QString created = TestSandbox::Root() + "/projects/zem6_sn779_2024_new";
    // A template file in the working folder, so the creation has something to write into the new
    // project for the observer below to see.
    TestProject::Touch(QDir::currentPath() + "/modele/compute_vignette.txt", "settings\n");
    int creator = -1;
    // At the first rename into the new folder, another program's hold is taken on it, so the hold
    // exists before this program opens the project. creator < 0 limits this to a single hold.
    FileSync::SetObserver([&](FileSync::Step step, const QString&, const QString& to) {
        if (step == FileSync::Step::Rename && to.startsWith(created) && creator < 0)
            creator = FolderHold::AsAnotherProgram(created);
    });
    // Removes the observer and drops the second hold on every way out of the case.
    const auto unobserved = qScopeGuard([&creator] {
        FileSync::SetObserver(nullptr);
        if (creator >= 0)
            ::close(creator);
    });
    action(w.get(), "actionCreate_new_project")->trigger();
    QWidget* creation = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "dlgeditprojet" && top->isVisible())
            creation = top;
    QVERIFY(creation);
    creation->findChild<QLineEdit*>("edparentfolder")->setText(TestSandbox::Root() + "/projects");
    creation->findChild<QLineEdit*>("edsn")->setText("779");
    creation->findChild<QLineEdit*>("edyear")->setText("2024");
    creation->findChild<QLineEdit*>("edcruise")->setText("new");
    // Creation warns about empty documentation fields, and Yes goes on with it.
    boxes.answers = { QMessageBox::Yes }; // continue without the documentation fields
    creation->findChild<QPushButton*>("btsavemetadata")->click();
    QVERIFY(creator >= 0);
    QCOMPARE(g_Project->path, QString());
    // Five boxes in order: start-up, the recent entry, the chooser, the missing-fields warning,
    // and the new project itself.
    QCOMPARE(boxes.titles(), QStringList({ "Project open in another DIZovo", "Project open in another DIZovo",
                                           "Project open in another DIZovo", "Missing data",
                                           "Project open in another DIZovo" }));
    QCOMPARE(Boxes::textOf(boxes.shown[1]), told(project));
    QCOMPARE(Boxes::textOf(boxes.shown[2]), told(project));
    QCOMPARE(Boxes::textOf(boxes.shown[4]), told(created));

    // Closed by the other program, it opens from the recent list.
    ::close(other);
    // The other program has let go. Setting -1 keeps the guard from closing the descriptor a
    // second time.
    other = -1;
    // With the hold gone, the recent entry opens the project and no new box appears.
    recent->trigger();
    QCOMPARE(g_Project->path, project);
    QCOMPARE(boxes.shown.size(), 5);
    // The folder is not free once it has been opened here either.
    QVERIFY(!FolderHold::Free(project));
}

void TestMainWindow::instrumentChangeUnloadsProject()
{
    Boxes boxes;
    // Started with no instrument, so nothing can refuse the project of serial 777, and the
    // dashboard's serial field falls back to the project's number.
    auto w = startWindow(QString()); // no instrument yet
    const QString project = makeProject("777", "old");
    g_Project->Load(project, false); // opens: no instrument to refuse it
    QCOMPARE(g_Project->path, project);
    // Without an instrument the strip names the project's.
    QCOMPARE(child<QLineEdit>(w.get(), "edSN")->text(), QStringLiteral("777"));

    sim = std::make_unique<SimInstrument>();
    QVERIFY(init_comm(sim->devicePath(), 38400));
    QSignalSpy sensorUpdated(g_Project, &Project::SensorUpdated);
    QSignalSpy modeUpdated(g_Project, &Project::SensorModeUpdated);
    // The check identifies an instrument of another serial number. The project is unloaded without
    // a box, and both project signals fire at least once.
    action(w.get(), "actionCheck_connection")->trigger();
    QVERIFY(!InterfaceCamera::SensorSN.empty());
    QVERIFY(sensorUpdated.count() >= 1);
    QVERIFY(modeUpdated.count() >= 1);
    QCOMPARE(g_Project->path, QString()); // unloaded, so no comparison either
    QVERIFY(boxes.shown.isEmpty());
    PelTraceMgrShutdown::Flush();
    const QByteArray log = readFile("DIZovo.log");
    // The change is logged from an empty serial to the new one, between slashes, followed by the
    // unload line naming the project folder.
    QVERIFY(log.contains(QStringLiteral("Connected sensor change /=>%1/").arg(QString::fromStdString(InterfaceCamera::SensorSN)).toLatin1()));
    QVERIFY(log.contains("Project zem6_sn777_2024_old is unloaded because is not related to sensor "));
}

void TestMainWindow::retryComparesWithIdentityBeforeFirstAttempt()
{
    sim = std::make_unique<SimInstrument>();
    Boxes boxes;
    auto w = startWindow(QString::fromStdString(sim->devicePath()));
    QVERIFY(!InterfaceCamera::SensorSN.empty());
    auto* led = child<LightWidget>(w.get(), "wLedConnected");
    QVERIFY(led->isOn());

    // The instrument goes silent; the operator retries once, then gives up.
    sim->addRule(SimRule("").silence());
    sim->clearLog();
    boxes.answers << QMessageBox::Retry << QMessageBox::Ok;
    QSignalSpy sensorUpdated(g_Project, &Project::SensorUpdated);
    // Clicking the connection light starts a connection check.
    QTest::mouseClick(led, Qt::LeftButton);
    // Retry runs a second identification and Ok ends it. Each attempt sends one "$stop;;", so the
    // count is two.
    QCOMPARE(boxes.titles(), QStringList({ "Communication error", "Communication error" }));
    QCOMPARE(sim->countOf("$stop;;"), 2); // one identification per attempt
    // SensorUpdated fires once. Each attempt compares with the identity held before the first
    // attempt, so the loss is reported once, not once per attempt.
    QCOMPARE(sensorUpdated.count(), 1);
    QVERIFY(!led->isOn());
    QVERIFY(child<QLineEdit>(w.get(), "edSN")->text().isEmpty());
}

// ---- instrument actions ----

void TestMainWindow::instrumentActions()
{
    sim = std::make_unique<SimInstrument>();
    Boxes boxes;
    auto w = startWindow(QString::fromStdString(sim->devicePath()));
    QVERIFY(!InterfaceCamera::SensorSN.empty());
    // The last box captured, read after each action.
    auto last = [&] { return boxes.shown.last(); };

    // Clock read: the instrument's answer, Information whatever it says.
    sim->clearLog();
    action(w.get(), "actionRead_ZEM_Time")->trigger();
    QCOMPARE(last().title, QStringLiteral("Time Read Result"));
    QCOMPARE(last().icon, QMessageBox::Information);
    // The clock box is Information whatever the answer, and it has no parent window.
    QVERIFY(last().informativeText.startsWith("$RTCread:"));
    QVERIFY(last().parent == nullptr);

    // Clock synchronisation sends the computer's UTC time.
    sim->clearLog();
    // One second of margin on each side of the action, since the time is sent in whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    action(w.get(), "actionSynchronize_ZEM_Time")->trigger();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QCOMPARE(last().title, QStringLiteral("Time Synchronization Result"));
    QCOMPARE(last().icon, QMessageBox::Information);
    const auto sent = sim->commands();
    std::string setLine;
    for (const auto& l : sent)
        if (l.rfind("$RTCset:", 0) == 0)
            setLine = l;
    // The command carries the UTC date as yyyyMMdd and the time as HHmmss, separated by a comma.
    QRegularExpressionMatch m = QRegularExpression("^\\$RTCset:(\\d{8}),(\\d{6});$").match(QString::fromStdString(setLine));
    QVERIFY2(m.hasMatch(), setLine.c_str());
    QDateTime set = QDateTime::fromString(m.captured(1) + m.captured(2), "yyyyMMddHHmmss");
    set.setTimeSpec(Qt::UTC);
    // The lower bound drops its milliseconds, since the sent time has none: a start at
    // 10:00:04.700 counts from 10:00:04.
    QVERIFY2(set >= before.addMSecs(-before.time().msec()) && set <= after, qPrintable(set.toString(Qt::ISODate)));
    QCOMPARE(last().informativeText, QStringLiteral("Synchronization successfull at UTC : ") + set.toString("yyyy-MM-dd HH:mm:ss"));

    // The next clock set gets an error answer once. The box turns Critical and shows that answer
    // after "Error :".
    sim->addRule(SimRule("$RTCset").answer("$err;\n").times(1));
    action(w.get(), "actionSynchronize_ZEM_Time")->trigger();
    QCOMPARE(last().icon, QMessageBox::Critical);
    QCOMPARE(last().informativeText, QStringLiteral("Error :$err;\n"));

    // Self-check: Cancel sends nothing; the result box follows Ok.
    sim->clearLog();
    // Cancel on the question box ends the self-check before anything is sent.
    boxes.answers << QMessageBox::Cancel;
    action(w.get(), "actionAutocheck")->trigger();
    QCOMPARE(last().title, QStringLiteral("AutoCheck"));
    QCOMPARE(last().icon, QMessageBox::Question);
    // The Ok button is relabelled, and the instructions sit in the informative text.
    QCOMPARE(last().buttonTexts.value(QMessageBox::Ok), QStringLiteral("Start Autocheck"));
    QVERIFY(last().informativeText.contains(QString::fromUtf8("\u2022 Press \u201cStart Autocheck\u201d")));
    QCOMPARE(sim->commandCount(), 0);

    // This time the self-check runs: exactly one command and a result box.
    action(w.get(), "actionAutocheck")->trigger();
    QCOMPARE(last().title, QStringLiteral("AutoCheck Result"));
    QCOMPARE(last().icon, QMessageBox::Information);
    QCOMPARE(last().informativeText, QStringLiteral("Autocheck successfull"));
    QCOMPARE(sim->countOf("$autocheck;"), 1);

    // An error answer from the simulator turns the result Critical, showing its code and message.
    sim->withState([](sim::SimState& s) { s.autocheckAnswer = "$starterr:59;\n"; });
    action(w.get(), "actionAutocheck")->trigger();
    QCOMPARE(last().icon, QMessageBox::Critical);
    QCOMPARE(last().informativeText, QStringLiteral("Error 59 : Flash verification failed"));

    // Reboot: the identity goes, and the dashboard shows it at once.
    sim->addRule(SimRule("$SU;").silence().times(-1));
    // With "$SU;" left unanswered by the rule above, the reboot reports Error and the identity
    // stays.
    action(w.get(), "actionReboot_and_disconnect")->trigger();
    QCOMPARE(last().title, QStringLiteral("Reboot Result"));
    QCOMPARE(last().icon, QMessageBox::Critical);
    QCOMPARE(last().informativeText, QStringLiteral("Error"));
    QVERIFY(!InterfaceCamera::SensorSN.empty());
    // With the rules removed, the next reboot is answered.
    sim->clearRules();

    action(w.get(), "actionReboot_and_disconnect")->trigger();
    QCOMPARE(last().icon, QMessageBox::Information);
    QCOMPARE(last().informativeText, QStringLiteral("Reboot done "));
    // The reboot command gets no answer: wait for the simulator to have read it.
    QTRY_COMPARE(sim->snapshot().rebootCount, 1);
    // After the simulator has read the reboot command, which gets no answer, the identity and the
    // dashboard fields are empty.
    QVERIFY(InterfaceCamera::SensorSN.empty());
    QVERIFY(!child<LightWidget>(w.get(), "wLedConnected")->isOn());
    QVERIFY(child<QLineEdit>(w.get(), "edSN")->text().isEmpty());
}

void TestMainWindow::eraseNeedsTwoConfirmations()
{
    sim = std::make_unique<SimInstrument>();
    Boxes boxes;
    auto w = startWindow(QString::fromStdString(sim->devicePath()));
    QAction* erase = action(w.get(), "actionErase_data_in_ZEM6");

    // Cancel at the first box stops after one box, and at the second after two. Either way nothing
    // reaches the instrument.
    for (int cancelAt = 0; cancelAt < 2; ++cancelAt) {
        sim->clearLog();
        boxes.shown.clear();
        boxes.answers = { QMessageBox::Ok, QMessageBox::Ok };
        boxes.answers[cancelAt] = QMessageBox::Cancel;
        erase->trigger();
        QCOMPARE(boxes.shown.size(), cancelAt + 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Delete data in ZEM6"));
        // Cancel is the default and Ok carries the erase label, so Enter never erases.
        QCOMPARE(boxes.shown[0].defaultButton, QMessageBox::Cancel);
        QCOMPARE(boxes.shown[0].buttonTexts.value(QMessageBox::Ok), QStringLiteral(" ERASE ALL DATA "));
        QCOMPARE(sim->commandCount(), 0);
    }
    // The last box of the loop, the second confirmation, carries the warning.
    QCOMPARE(boxes.shown.last().informativeText, QStringLiteral("WARNING : please confirm deleting action !!!!"));

    sim->clearLog();
    boxes.shown.clear();
    // Free space is changed before the erase, so the gauge can only match the card if it was read
    // again afterwards.
    sim->withState([](sim::SimState& s) { s.card.freeMB = 100; });
    QSignalSpy modeUpdated(g_Project, &Project::SensorModeUpdated);
    erase->trigger();
    // Two confirmations, then the format result, and the simulator counts one format.
    QCOMPARE(boxes.titles(), QStringList({ "Delete data in ZEM6", "Delete data in ZEM6", "Format result" }));
    QCOMPARE(boxes.shown[2].text, QStringLiteral("formatting Done"));
    QCOMPARE(boxes.shown[2].icon, QMessageBox::Information);
    QCOMPARE(sim->snapshot().card.formatCount, 1);
    // Identified again afterwards: the gauge shows the emptied card.
    QVERIFY(sim->countOf("$PU:hwinfo;") >= 1);
    // A hardware info command and a mode update show that the instrument was identified again
    // after formatting.
    QVERIFY(modeUpdated.count() >= 1);
    const auto card = sim->snapshot().card;
    QCOMPARE(child<QProgressBar>(w.get(), "progressBar")->value(), int(double(card.freeMB) * 100 / double(card.totalMB)));

    // Without an identified instrument nothing is asked.
    InterfaceCamera::ClearSensorInfo();
    boxes.shown.clear();
    // With no identity, the erase stops at once with a No device box and asks nothing.
    erase->trigger();
    QCOMPARE(boxes.titles(), QStringList({ "No device" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("No device found"));
}

void TestMainWindow::actionsWithClosedPort()
{
    Boxes boxes;
    auto w = startWindow(QString());
    struct Case {
        const char* action;
        const char* title;
        QMessageBox::Icon icon;
    };
    // With no port open, each action reports the comm error in its result box. Reading the time
    // keeps its Information icon even then.
    const Case cases[] = {
        { "actionReboot_and_disconnect", "Reboot Result", QMessageBox::Critical },
        { "actionRead_ZEM_Time", "Time Read Result", QMessageBox::Information },
        { "actionSynchronize_ZEM_Time", "Time Synchronization Result", QMessageBox::Critical },
    };
    for (const Case& c : cases) {
        action(w.get(), c.action)->trigger();
        QCOMPARE(boxes.shown.last().title, QString::fromLatin1(c.title));
        QCOMPARE(boxes.shown.last().icon, c.icon);
        QCOMPARE(boxes.shown.last().informativeText, QStringLiteral("Comm not initialized"));
    }
}

void TestMainWindow::actionRefusedWhileWorkerHoldsInstrument()
{
    sim = std::make_unique<SimInstrument>();
    Boxes boxes;
    auto w = startWindow(QString::fromStdString(sim->devicePath()));
    QVERIFY(!InterfaceCamera::SensorSN.empty());
    const std::string sn = InterfaceCamera::SensorSN;

    // Another thread holds the instrument, as the worker does for a download.
    HeldInstrument worker;
    // The instrument is held from another thread until Release, and the log is cleared to prove
    // nothing goes out meanwhile.
    sim->clearLog();
    // A programming entry says it once, not again as a programming refusal.
    for (const char* name : { "actionReboot_and_disconnect", "actionRead_ZEM_Time", "actionSynchronize_ZEM_Time",
                              "actionCheck_connection", "actionAuto_Mode", "actionOpen_KalOS_terminal" }) {
        boxes.shown.clear();
        // Each entry, the programming one and the terminal included, is refused at once with one
        // box, not queued to run later.
        action(w.get(), name)->trigger();
        QCOMPARE(boxes.titles(), QStringList({ "Instrument busy" }));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("The instrument is busy with a download; try again when it ends."));
    }
    // Refused, not waited for: nothing was sent and nothing changed.
    QCOMPARE(sim->commandCount(), 0);
    // Nothing was sent, the identity is unchanged and no terminal was made.
    QCOMPARE(InterfaceCamera::SensorSN, sn);
    QVERIFY(!g_SerialTerminal);
    worker.Release();

    // Once the instrument is free the terminal opens.
    boxes.shown.clear();
    // With the hold released, the terminal opens without a box. Its close button shuts it before
    // the clock read.
    action(w.get(), "actionOpen_KalOS_terminal")->trigger();
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(g_SerialTerminal && g_SerialTerminal->isVisible());
    g_SerialTerminal->findChild<QPushButton*>("btClose")->click();

    boxes.shown.clear();
    action(w.get(), "actionRead_ZEM_Time")->trigger();
    QCOMPARE(boxes.titles(), QStringList({ "Time Read Result" }));
}

void TestMainWindow::programmingEntries()
{
    Boxes boxes;
    auto w = startWindow(QString());
    // No instrument: only the missing instrument is reported.
    boxes.shown.clear();
    // Calls the slot by name on a window in this thread, so it has run by the time the call
    // returns.
    QMetaObject::invokeMethod(w.get(), "on_actionAuto_Mode_triggered");
    // Refusals come in order: no instrument, then no open project, then no pressure sensor for
    // CTD.
    QCOMPARE(boxes.titles(), QStringList({ "Unable to do Programmation" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("No device found, you can't do programmation."));

    sim = std::make_unique<SimInstrument>();
    // The pressure sensor reference is emptied, so CTD must be refused once a project is open.
    sim->setHardwareValue("Pressure_sensor_ref", "");
    QVERIFY(init_comm(sim->devicePath(), 38400));
    boxes.shown.clear();
    QMetaObject::invokeMethod(w.get(), "on_actionAuto_Mode_triggered");
    QCOMPARE(boxes.shown[0].text, QStringLiteral("No active project, you can't do programmation."));

    // The project carries the identified instrument's serial number, so opening it is not refused.
    g_Project->Load(makeProject(QString::fromStdString(InterfaceCamera::SensorSN), "p"), false);
    QVERIFY(!g_Project->path.isEmpty());
    boxes.shown.clear();
    QMetaObject::invokeMethod(w.get(), "on_actionCTD_Mode_triggered");
    QCOMPARE(boxes.titles(), QStringList({ "Unable to do Programmation" }));
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Pressure sensor required for CTD Mode."));
    // The form opens on the templates of the working folder.
    QDir().mkpath("templates");
    // The form reads templates from the working folder, so the data folder's templates are copied
    // there and removed afterwards.
    for (const QString& name : QDir(ZEM_DATA_DIR "/templates").entryList(QDir::Files))
        QFile::copy(ZEM_DATA_DIR "/templates/" + name, "templates/" + name);
    boxes.shown.clear();
    QMetaObject::invokeMethod(w.get(), "on_actionAuto_Mode_triggered");
    QVERIFY(boxes.shown.isEmpty());
    // With every condition met, no box appears and the form's single instance is shown; it is
    // hidden again before the case ends.
    QVERIFY(FParamAuto::s_Instance && FParamAuto::s_Instance->isVisible());
    FParamAuto::s_Instance->hide();
    QDir("templates").removeRecursively();
}

void TestMainWindow::configurationViews()
{
    sim = std::make_unique<SimInstrument>();
    Boxes boxes;
    auto w = startWindow(QString::fromStdString(sim->devicePath()));
    QVERIFY(!InterfaceCamera::SensorSN.empty());

    // The instrument's sets, read anew.
    sim->setHardwareValue("Gain", "12");
    // Gain was changed on the simulator after start-up, so the viewer must read the instrument
    // again to show 12.
    action(w.get(), "actionView_current_Camera_HW_Conf")->trigger();
    auto* hw = DlgParamViewer::s_Instance.data();
    QVERIFY(hw && hw->isVisible() && hw->parent() == w.get());
    QCOMPARE(hw->windowTitle(), QStringLiteral("Sensor current Hardware parameter"));
    auto* tbl = hw->findChild<QTableWidget*>("tbl");
    // Twenty-five rows, with the value set above in row 16, column 1.
    QCOMPARE(tbl->rowCount(), 25);
    QCOMPARE(tbl->item(16, 1)->text(), QStringLiteral("12"));
    hw->hide();
    action(w.get(), "actionView_current_Camera_ACQ_Conf")->trigger();
    QCOMPARE(DlgAcqParamViewer::s_Instance->windowTitle(), QStringLiteral("Sensor current Acquisition parameter"));
    DlgAcqParamViewer::s_Instance->hide();

    // The project's files: nothing without a project.
    action(w.get(), "actionView_camera_settings_HW_File")->trigger();
    // Without an open project the file view does nothing, and the viewer stays hidden.
    QVERIFY(!hw->isVisible());
    g_Project->Load(makeProject(QString::fromStdString(InterfaceCamera::SensorSN), "views"), false);
    action(w.get(), "actionView_camera_settings_HW_File")->trigger();
    QCOMPARE(hw->windowTitle(), QStringLiteral("Project file Hardware parameter"));
    // The project's hardware file, written by makeProject, has the serial number in row 0.
    QCOMPARE(tbl->item(0, 1)->text(), QString::fromStdString(InterfaceCamera::SensorSN));
    action(w.get(), "actionView_acquisition_settings_ACQ_File")->trigger();
    QCOMPARE(DlgAcqParamViewer::s_Instance->windowTitle(), QStringLiteral("Project file Acquisition parameter"));
    QVERIFY(boxes.shown.isEmpty());

    // The time program views run their own loop: read what they show, then close.
    sim->setTimePrograms({ "2019,7,*,*,20,0,July_CONF,120" });
    QStringList shown;
    // The simulator holds one time program line. The project folder holds only hardware and
    // acquisition files, so its timetable view has no rows.
    for (const char* name : { "actionView_Timetable", "actionView_Timetable_File" }) {
        // Each viewer runs its own modal loop. The second function runs inside it, records the
        // title and row count, and closes the viewer so that trigger returns.
        QVERIFY(RunInModalLoop([&] { action(w.get(), name)->trigger(); }, [&] {
            auto* dlg = DlgTimetableViewer::s_Instance.data();
            shown << dlg->windowTitle() + ":" + QString::number(dlg->findChild<QTableWidget*>("tbl")->rowCount());
            dlg->close();
        }));
    }
    QCOMPARE(shown, QStringList({ "Sensor current Timetable:1", "Project file Timetable:0" }));
}

// ---- close ----

void TestMainWindow::closeRefusedWhileTaskRuns()
{
    Boxes boxes;
    auto w = startWindow(QString());
    // Registers a task type that blocks after starting until Release. Two are queued: the first
    // starts and the second waits.
    HeldWorkerTask held(QStringLiteral("test-hold"));
    g_Worker->QueueTask(QStringLiteral("/p"), QStringLiteral("1"), QStringLiteral("test-hold"));
    g_Worker->QueueTask(QStringLiteral("/p"), QStringLiteral("2"), QStringLiteral("test-hold"));
    QVERIFY(held.WaitStarted(10000));

    // The operator's close is refused while a task runs, and the window stays.
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(boxes.titles(), QStringList({ "Impossible to exit" }));
    QVERIFY(boxes.shown[0].text.startsWith("Impossible to exit while there's some asynchronous task running\n"));

    // Stop at the end of the current task: the queued one is dropped.
    action(w.get(), "actionStop_asynchronous_job_ASAP")->trigger();
    // The stop entry sets the cancel flag, so once the running task is released the queued one
    // never starts.
    QVERIFY(g_Worker->cancelRequested);
    held.Release();
    QTRY_COMPARE_WITH_TIMEOUT(g_Worker->busy.load(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(g_Worker->pendingCount.load(), 0, 10000);
    // WaitStarted times out after 300 ms, showing that the second queued task was dropped.
    QVERIFY(!held.WaitStarted(300));

    // A task that died holds nothing.
    CThWorker::RegisterTask(QStringLiteral("test-throw"), [](CThWorker&, const ZemTaskInfo&) {
        throw std::runtime_error("broken");
    });
    // A task that throws becomes an error status carrying the exception's text, and the busy count
    // goes back to zero.
    g_Worker->QueueTask(QStringLiteral("/p"), QStringLiteral("3"), QStringLiteral("test-throw"));
    QTRY_COMPARE_WITH_TIMEOUT(g_Worker->StatusText(), QStringLiteral("Error : test-throw 3 failed : broken"), 10000);
    QCOMPARE(g_Worker->busy.load(), 0);
    // The dashboard's job line follows the worker's counter, in the colour
    // of a failure.
    auto* jobLine = child<QLineEdit>(w.get(), "edasync");
    // Retried until the job line shows the same text as the worker's status.
    QTRY_COMPARE(jobLine->text(), QStringLiteral("Error : test-throw 3 failed : broken"));
    QCOMPARE(jobLine->styleSheet(), QStringLiteral("background-color:#5d79b6;color:#ffffff;"));

    // A task queued but not yet taken counts too: once the window had closed,
    // the worker would start it with no event loop left to answer it.
    // The worker's loop is held between two tasks. The semaphores belong to
    // the call, which may run after a failed check has ended this function.
    struct Hold {
        // held tells the case that the worker's loop has entered the call; free lets that call
        // return.
        QSemaphore held, free;
    };
    // Shared, so the semaphores live as long as the queued call. The guard releases free on every
    // way out, so the worker's loop is never left blocked.
    const auto hold = std::make_shared<Hold>();
    const auto letGo = qScopeGuard([hold] { hold->free.release(); });
    // Queued to the worker object, so it runs in that object's loop and blocks it between two
    // tasks.
    QMetaObject::invokeMethod(g_Worker, [hold] {
        hold->held.release();
        hold->free.acquire();
    }, Qt::QueuedConnection);
    QVERIFY(hold->held.tryAcquire(1, 10000));
    CThWorker::RegisterTask(QStringLiteral("test-quick"), [](CThWorker&, const ZemTaskInfo&) {});
    // Queued while the loop is blocked, so the task is pending but not started, and busy stays 0.
    g_Worker->QueueTask(QStringLiteral("/p"), QStringLiteral("4"), QStringLiteral("test-quick"));
    QCOMPARE(g_Worker->busy.load(), 0);
    // The close is tried before the loop is released, so the pending task alone must be enough to
    // refuse it.
    const bool closedWithATaskQueued = w->close();
    hold->free.release();
    QVERIFY(!closedWithATaskQueued);
    QCOMPARE(boxes.titles(), QStringList({ "Impossible to exit", "Impossible to exit" }));
    // Once released, the quick task runs and both counters go back to zero. Only then does the
    // close succeed, with no new box.
    QTRY_COMPARE_WITH_TIMEOUT(g_Worker->pendingCount.load(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(g_Worker->busy.load(), 0, 10000);

    QVERIFY(w->close());
    QCOMPARE(boxes.shown.size(), 2);
    // A clean end is told apart from a crash in the log.
    PelTraceMgrShutdown::Flush();
    const QByteArray log = readFile(QStringLiteral("DIZovo.log"));
    // This must be the very last line the log holds after the close.
    QVERIFY2(log.endsWith("\tMainWindow\tDIZovo closed by the operator\r\n"), log.right(300).constData());
}

void TestMainWindow::sigtermStopsTheWorkerAndClosesWithoutABox()
{
    Boxes boxes;
    auto w = startWindow(QString());
    HeldWorkerTask held(QStringLiteral("test-hold"));
    g_Worker->QueueTask(QStringLiteral("/p"), QStringLiteral("1"), QStringLiteral("test-hold"));
    g_Worker->QueueTask(QStringLiteral("/p"), QStringLiteral("2"), QStringLiteral("test-hold"));
    QVERIFY(held.WaitStarted(10000));
    QList<int> quits;
    {
        // The callback records every exit code passed to it. The object lives in this block, so it
        // is gone before the window is reset.
        TerminateClose terminate([&quits](int code) { quits << code; });
        // The operator's close is refused while a task runs.
        QVERIFY(!w->close());
        QCOMPARE(boxes.titles(), QStringList({ "Impossible to exit" }));

        // The signal goes to this process. Its handling does not finish at once, so the case
        // retries until Ending.
        std::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(terminate.Ending(), 10000);
        QVERIFY(!QMobelApplication::TerminatePending());
        // The stop action's request, which stops "Process Images" at once;
        // the program waits for the running task.
        QVERIFY(g_Worker->cancelRequested);
        // No quit yet, because the program waits for the running task.
        QVERIFY(quits.isEmpty());
        // No box comes up for an operator who is not there, and a task
        // queued meanwhile is dropped as well.
        QVERIFY(!w->close());
        // After SIGTERM, a refused close shows no box, so the count stays at one.
        QCOMPARE(boxes.shown.size(), 1);
        // A task queued now keeps the cancel flag set and is dropped like the earlier queued one.
        g_Worker->QueueTask(QStringLiteral("/p"), QStringLiteral("3"), QStringLiteral("test-hold"));
        QVERIFY(g_Worker->cancelRequested);

        held.Release();
        // Releasing the held task lets the program quit, exactly once, with code 0.
        QTRY_COMPARE_WITH_TIMEOUT(quits, QList<int>({ 0 }), 10000);
        // What the GUI thread was doing when the loops were told to end
        // (a merge, a live frame) ends after the quit, and traces as it ends.
        PelTraceMgrChannel::Default()->Trace("Test", PelTraceMgrLevel::Information, "work under way ended");
        // Nothing is left queued, and the status reports the cancellation.
        QCOMPARE(g_Worker->pendingCount.load(), 0);
        QCOMPARE(g_Worker->StatusText(), QStringLiteral("Cancellation done!!"));
        // A second SIGTERM changes nothing.
        std::raise(SIGTERM);
        // Retried until the second signal has been taken, and the quit list still holds a single
        // entry.
        QTRY_VERIFY_WITH_TIMEOUT(!QMobelApplication::TerminatePending(), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(quits, QList<int>({ 0 }));
    }
    // The worker outlives the window, so its end request is cleared here by hand.
    g_Worker->endRequested = false;
    // What main runs once the window is gone (the worker's and the traces'
    // shutdown) may still ask for a box: no one is there to answer it.
    const auto attended = qScopeGuard([] { MessageBoxSeam::SetUnattended(false); });
    // The SIGTERM path left boxes unattended, and the guard turns that off when the case ends.
    w.reset();
    // A box asked for after the window is gone returns NoButton without being shown, and is logged
    // instead.
    QCOMPARE(MessageBoxSeam::Warning(nullptr, "Late", "asked after the window"), QMessageBox::NoButton);
    QCOMPARE(boxes.shown.size(), 1);

    PelTraceMgrShutdown::Flush();
    const QByteArray log = readFile(QStringLiteral("DIZovo.log"));
    // The last occurrence is used, since the log file gathers the lines of every case. All later
    // checks look only from that point on.
    const int received = log.lastIndexOf("\tMainWindow\tSIGTERM received: the program closes\r\n");
    QVERIFY2(received >= 0, log.right(600).constData());
    const QByteArray road = log.mid(received);
    QVERIFY2(road.contains("\tMessageBox\tNot shown, the program is ending: Impossible to exit: "), road.constData());
    QVERIFY2(road.endsWith("\tMessageBox\tNot shown, the program is ending: Late: asked after the window\r\n"),
             road.constData());
    QVERIFY2(road.contains("\tMainWindow\tDIZovo closed on SIGTERM\r\n"), road.constData());
}

ZEM_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
