/*
 * Keeps one settings dialog for the whole run. Show refills its widgets from the stored settings
 * each time it is called. The save button builds a new AppSettings from the widgets, stores it,
 * closes the dialog and asks the main window to open the serial port from the settings.
 */
#include "mainwindow/DlgAppSettings.h"

#include "mainwindow/AppSettings.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SerialPortList.h"

#include "ui_DlgAppSettings.h"

DlgAppSettings* g_DlgAppSettings = nullptr;

DlgAppSettings::DlgAppSettings()
    : QDialog(nullptr)
    , ui(new Ui::DlgAppSettings)
{
    ui->setupUi(this);
}

DlgAppSettings::~DlgAppSettings()
{
    delete ui;
}

void DlgAppSettings::Show()
{
    if (!g_DlgAppSettings)
        g_DlgAppSettings = new DlgAppSettings();
    Ui::DlgAppSettings* form = g_DlgAppSettings->ui;
    const AppSettings s = AppSettings::Load();
    // The list is cleared first so that a second Show does not append the ports again. The stored
    // port is passed to Choices along with the available ports, then selected by its text.
    form->edSerialPort->clear();
    form->edSerialPort->addItems(SerialPortList::Choices(s.serialPort, SerialPortList::Available()));
    form->edSerialPort->setCurrentText(s.serialPort);
    form->edSerialSpeed->setValue(s.serialSpeed);
    form->cbSerialMonitor->setChecked(s.serialMonitor);
    form->edIP->setText(s.localIp);
    g_DlgAppSettings->setModal(true);
    g_DlgAppSettings->show();
}

void DlgAppSettings::on_btsavemetadata_clicked()
{
    // Starts from a default AppSettings, not the loaded one, so any field not set below is saved
    // with its default value.
    AppSettings s;
    s.serialPort = ui->edSerialPort->currentText();
    s.serialSpeed = ui->edSerialSpeed->value();
    s.serialMonitor = ui->cbSerialMonitor->isChecked();
    s.localIp = ui->edIP->text();
    s.Save();
    // close() only hides the dialog, so the same object is reused by the next Show.
    close();
    if (g_MainWindow)
        g_MainWindow->OpenSerialFromSettings();
}

void DlgAppSettings::on_btcancel_clicked()
{
    close();
}
