#include "mainwindow/MainWindow.h"

#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrFileMulti.h"
#include "core/PelTraceMgrListView.h"
#include "core/QMobelApplication.h"
#include "instrument/comm.h"
#include "mainwindow/MessageBoxSeam.h"
#include "project/CThWorker.h"
#include "project/Project.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

MainWindow* g_MainWindow = nullptr;
const char* const g_AppVersion = "ZEM App 2 V2.4 : 2025-06-16";

PelTraceMgrDispatcher* const SerialTraceDispatcher = new PelTraceMgrDispatcher();
PelTraceMgrChannel* const SerialTraceChannel = new PelTraceMgrChannel(SerialTraceDispatcher);

namespace {
// The log writers live until the process ends; a second main window (tests)
// must not open a second writer on the same file.
void startLogWriters()
{
    static const bool started = [] {
        new PelTraceMgrFileMulti(PelTraceMgrChannel::Default()->GetDispatcher(), QStringLiteral("DIZovo.log"), 10,
                                 10000, {});
        new PelTraceMgrFileMulti(SerialTraceChannel->GetDispatcher(), QStringLiteral("DIZovo.serial.log"), 10,
                                 10000, {});
        return true;
    }();
    Q_UNUSED(started);
}

// The serial module's error texts, into the program's log and the serial log.
void CommLogToTrace(const std::string& text)
{
    PelTraceMgrChannel::Default()->Trace("KalOS", PelTraceMgrLevel::Error, "%s", text.c_str());
    SerialTraceChannel->Trace("KalOS", PelTraceMgrLevel::Error, "%s", text.c_str());
}
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // Every default QSettings of the program reads and writes this one store.
    QCoreApplication::setOrganizationName(QStringLiteral("DIZOvo"));
    QCoreApplication::setApplicationName(QStringLiteral("DIZOvo"));

    g_MainWindow = this;
    QMobelApplication::SetBoxOwner(this);

    // g_Project, then g_Worker, are created here: the form's pages connect to
    // them. One of each for the whole run, also when a test makes a second window.
    if (!g_Project)
        g_Project = new Project(nullptr);
    if (!g_Worker)
        g_Worker = new CThWorker();

    // Until the dashboard exists the central area only hosts the trace list.
    setObjectName(QStringLiteral("MainWindow"));
    resize(1089, 706);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(3, 3, 3, 3);
    auto* traceHost = new QWidget(central);
    traceHost->setObjectName(QStringLiteral("traceHost"));
    layout->addWidget(traceHost);
    setCentralWidget(central);
    setWindowTitle(QString::fromLatin1(g_AppVersion));

    traceList = new PelTraceMgrListView(PelTraceMgrChannel::Default()->GetDispatcher(), traceHost, this);
    startLogWriters();

    comm_log_cb = CommLogToTrace;

    PelTraceMgrChannel::Default()->Trace("MainWindow", PelTraceMgrLevel::Information, "Started Trace Manager");
}

MainWindow::~MainWindow()
{
    g_MainWindow = nullptr;
}

void MainWindow::OpenSerialFromSettings()
{
}

void MainWindow::LoginUpdated()
{
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only a task that really runs holds the window: a task that died has
    // left busy at 0.
    if (g_Worker && g_Worker->busy) {
        const QString text = QStringLiteral("Impossible to exit while there's some asynchronous task running");
        PelTraceMgrChannel::Default()->GetDispatcher()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("MainWindow"), text);
        MessageBoxSeam::Warning(this, QStringLiteral("Impossible to exit"),
                                text + QStringLiteral("\nYou can use Menu 'File/Stop at the end of current task' to "
                                                      "leave the application as soon as possible"));
        event->ignore();
        return;
    }
    // The serial monitor is closed here.
    event->accept();
}
