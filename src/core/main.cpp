#include "core/PelTraceMgrShutdown.h"
#include "core/QMobelApplication.h"
#include "mainwindow/MainWindow.h"

int main(int argc, char** argv)
{
    // Must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QMobelApplication app(argc, argv);
    app.setStyleSheet(QMobelApplication::StyleSheet());
    int code = 0;
    {
        MainWindow w(nullptr);
        w.show();
        code = app.exec();
    }
    // While the application object still exists: the last records cross
    // threads through its event delivery.
    PelTraceMgrShutdown::StopAll();
    return code;
}
