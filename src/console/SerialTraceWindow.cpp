/*
 * Keeps one trace window for the whole run in a file-local pointer: Show creates it on first use
 * and shows it again afterward, Close only hides it, and Instance hands out the pointer, which is
 * null until the first Show.
 */
#include "console/SerialTraceWindow.h"

#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrListView.h"

#include "ui_SerialTraceWindow.h"

namespace {
SerialTraceWindow* g_SerialTraceWindow = nullptr;
}

SerialTraceWindow::SerialTraceWindow(PelTraceMgrChannel* channel)
    : QDialog(nullptr)
    , ui(new Ui::SerialTraceWindow)
{
    ui->setupUi(this);
    list = new PelTraceMgrListView(channel->GetDispatcher(), this, this);
}

SerialTraceWindow::~SerialTraceWindow()
{
    delete ui;
}

void SerialTraceWindow::Show(PelTraceMgrChannel* channel)
{
    if (!g_SerialTraceWindow)
        g_SerialTraceWindow = new SerialTraceWindow(channel);
    g_SerialTraceWindow->setModal(false);
    // Each Show moves the window back to (30, 30), undoing any move the operator made.
    g_SerialTraceWindow->move(30, 30);
    g_SerialTraceWindow->show();
    g_SerialTraceWindow->raise();
}

void SerialTraceWindow::Close()
{
    if (g_SerialTraceWindow)
        g_SerialTraceWindow->close();
}

SerialTraceWindow* SerialTraceWindow::Instance()
{
    return g_SerialTraceWindow;
}
