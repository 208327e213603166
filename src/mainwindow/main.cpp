#include "core/PelTraceMgrShutdown.h"
#include "core/QMobelApplication.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TerminateClose.h"
#include "project/CThWorker.h"

int main(int argc, char** argv)
{
    // Must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QMobelApplication app(argc, argv);
    app.setStyleSheet(QMobelApplication::StyleSheet());
    // Another program started from this folder writes the same log files.
    if (!MainWindow::TakeLogFolder())
        return 1;
    int code = 0;
    {
        MainWindow w(nullptr);
        // SIGTERM ends the event loop; the program then ends as below.
        TerminateClose terminate;
        w.show();
        code = app.exec();
    }
    // The worker traces, so it ends before the trace threads. Both while the
    // application object still exists: the last records cross threads
    // through its event delivery.
    CThWorker::Shutdown();
    PelTraceMgrShutdown::StopAll();
    return code;
}
