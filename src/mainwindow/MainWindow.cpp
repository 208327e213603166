#include "mainwindow/MainWindow.h"

#include "core/PelTraceMgrChannel.h"

MainWindow* g_MainWindow = nullptr;

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    g_MainWindow = this;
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
