#include "core/PelTraceMgrShutdown.h"
#include "mainwindow/MainWindow.h"
#include "project/CThWorker.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    int code = 0;
    {
        QApplication app(argc, argv);
        // Every number written to or read from a file or a command is in the C locale.
        std::setlocale(LC_NUMERIC, "C");
        MainWindow w(nullptr);
        w.show();
        code = app.exec();
    }
    // The worker traces, so it ends before the trace threads.
    CThWorker::Shutdown();
    PelTraceMgrShutdown::StopAll();
    return code;
}
