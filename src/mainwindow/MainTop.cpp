/*
 * Fills the dashboard strip's widgets from shared state: the instrument's serial numbers and
 * connection lamp, its mode, input voltage and storage gauge, the pressure-sensor lamp, the
 * worker's job line and the project folder. The constructor wires the project's load, sensor and
 * mode signals and the worker's counter to the refresh slots, and a click on the connection lamp
 * asks the main window to check the connection. ProjectLoaded runs SensorUpdated before
 * SensorModeUpdated, and the order matters: the first resets the pressure lamp to absent, the
 * second turns it present only when the storage gauge is known and the hardware configuration
 * names a pressure sensor reference.
 */
#include "mainwindow/MainTop.h"

#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/modes.h"
#include "instrument/params.h"
#include "mainwindow/DashboardText.h"
#include "mainwindow/MainWindow.h"
#include "core/MessageBoxSeam.h"
#include "project/CThWorker.h"
#include "project/Project.h"

#include "ui_MainTop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

MainTop::MainTop(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MainTop)
{
    ui->setupUi(this);
    // g_Project, g_Worker and g_MainWindow must already exist when this widget is built; the main
    // window's constructor sets all three before its form creates this strip.
    connect(g_Project, &Project::ProjectLoaded, this, &MainTop::ProjectLoaded);
    connect(g_Worker, &CThWorker::UpdatedCounter, this, &MainTop::AsyncTaskUpdated);
    connect(g_Project, &Project::SensorUpdated, this, &MainTop::SensorUpdated);
    connect(g_Project, &Project::SensorModeUpdated, this, &MainTop::SensorModeUpdated);
    connect(ui->wLedConnected, &LightWidget::clicked, g_MainWindow, &MainWindow::CheckSensorConnexionFromGUI);
}

MainTop::~MainTop()
{
    delete ui;
}

QWidget* MainTop::TraceHost() const
{
    return ui->widget_2;
}

void MainTop::ProjectLoaded()
{
    ui->edProjectFolderName->setText(g_Project->path);
    SensorUpdated();
    SensorModeUpdated();
}

void MainTop::SensorUpdated()
{
    // The lamp is judged only by a known serial number; an empty one reads as disconnected.
    const bool connected = !InterfaceCamera::SensorSN.empty();
    ui->edSN->setText(QString::fromStdString(InterfaceCamera::SensorSN));
    ui->edLightSN->setText(QString::fromStdString(InterfaceCamera::LightSN));
    ui->wLedCptPression->setStyleSheet(QLatin1String(DashboardText::PressureSensorAbsent));
    ui->wLedConnected->setOn(connected);
    // Without an instrument the strip still names the project's one.
    if (!connected && !g_Project->path.isEmpty())
        ui->edSN->setText(g_Project->GetSN());
}

void MainTop::SensorModeUpdated()
{
    ui->edMode->setText(QString::fromStdString(ParamMgt::DetectSensorMode(false)));
    ui->lblVoltage->setText(QStringLiteral("Input voltage = ") + InterfaceCamera::InputVoltage);
    const DashboardText::Gauge gauge = DashboardText::StorageGauge(InterfaceCamera::HwInfo, sensor_model);
    if (gauge.known && !GetParamAsText(&ParamMgt::SensorHwConf, "Pressure_sensor_ref").empty())
        ui->wLedCptPression->setStyleSheet(QLatin1String(DashboardText::PressureSensorPresent));
    ui->progressBar->setValue(qBound(0, gauge.percent, 100));
    ui->progressBar->setFormat(gauge.text);
}

void MainTop::AsyncTaskUpdated()
{
    const DashboardText::JobLine line = DashboardText::AsyncTaskLine(g_Worker->pendingCount, g_Worker->StatusText());
    ui->edasync->setText(line.text);
    ui->edasync->setStyleSheet(line.style);
}

void MainTop::on_toolButton_clicked()
{
    // The chooser starts one level above the open project's folder, so its sibling folders are
    // offered first; without a project the path starts from "/..".
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select Output Folder"), g_Project->path + QStringLiteral("/.."),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return;
    if (!DashboardText::IsZem6Folder(folder)) {
        MessageBoxSeam::Warning(this, QStringLiteral("ZEM6 Only"), QStringLiteral("Only folder starting by zem6_ can be opened"));
        return;
    }
    g_MainWindow->OpenProject(folder);
}

void MainTop::on_LblActiveProject_linkActivated(QString)
{
    const QString folder = ui->edProjectFolderName->text();
    if (folder.isEmpty())
        return;
    // The folder shown in the strip is handed to the desktop's default handler for local folders;
    // with no project shown nothing opens.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainTop::on_pushButton_clicked()
{
    ui->wLedConnected->turnOn();
    ui->wLedCurrentMode->turnColor(Qt::yellow);
}
