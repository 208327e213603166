/*
 * Shows the open project's samples in a table backed by modelPrjSample. The buttons act either on
 * the current row or on every row whose cell in a given column matches a value. A table row number
 * is also a row of g_Project->meta, and that row's "profileid" is the sample id passed to the
 * worker queue, the sample dialogs and the ODV export. The table reloads on the project's loaded
 * and updated signals and on the refresh button, and PageTable keeps the current row across each
 * reload.
 */
#include "mainwindow/FPrjSample.h"

#include "core/MessageBoxSeam.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PageTable.h"
#include "processing/DlgSampleFigure.h"
#include "processing/OdvExport.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SampleHandler.h"
#include "sampletools/DlgCreateSample.h"
#include "sampletools/DlgViewVignettes.h"

#include "ui_FPrjSample.h"

FPrjSample::FPrjSample(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::FPrjSample)
{
    ui->setupUi(this);
    // The button is connected only if the main window exists when this page is built.
    if (g_MainWindow)
        connect(ui->btManageSequences, &QPushButton::clicked, g_MainWindow,
                &MainWindow::on_actionProject_sequences_triggered);
    // Only the project object that exists at construction drives the refreshes.
    if (g_Project) {
        connect(g_Project, &Project::ProjectLoaded, this, &FPrjSample::Refresh);
        connect(g_Project, &Project::ProjectUpdated, this, &FPrjSample::Refresh);
    }
    ui->tableView->setModel(&sampleModel);
    // Starting column widths, one per column, in the model's column order.
    PageTable::Setup(ui->tableView, { 140, 140, 120, 100, 50, 50, 60, 60, 50, 70, 70 });
}

FPrjSample::~FPrjSample()
{
    delete ui;
}

void FPrjSample::Refresh()
{
    // The model is reset inside the callback, so PageTable can restore the current row once the
    // reset is done.
    PageTable::ReloadKeepingCurrent(ui->tableView, [this] { sampleModel.Reset(); });
}

bool FPrjSample::CurrentSampleId(QString* id) const
{
    const QModelIndex current = ui->tableView->selectionModel()->currentIndex();
    // The row is checked against meta's row count, so a table row with no matching meta row gives
    // no id instead of a read past the end.
    if (!current.isValid() || !g_Project || current.row() >= g_Project->meta.rows.size())
        return false;
    *id = g_Project->meta.GetValue(static_cast<uint32_t>(current.row()), QStringLiteral("profileid"));
    return true;
}

void FPrjSample::QueueCurrent(const QString& type)
{
    QString id;
    if (CurrentSampleId(&id) && g_Worker)
        g_Worker->QueueTask(g_Project->path, id, type, true);
}

void FPrjSample::QueueAll(int column, const QString& value, const QString& type)
{
    if (!g_Worker)
        return;
    const QString path = g_Project ? g_Project->path : QString();
    // SampleIdsWhere selects ids by the text in a cell. For example, the process-all buttons pass
    // "No" for the processed column, so only samples not yet processed are queued.
    for (const QString& id : sampleModel.SampleIdsWhere(column, value))
        g_Worker->QueueTask(path, id, type, false);
    emit g_Worker->UpdatedCounter();
}

void FPrjSample::on_btEditSample_clicked()
{
    QString id;
    if (!CurrentSampleId(&id))
        return;
    // The row is read again because CurrentSampleId returns only the id. It has already been
    // checked against meta's rows.
    const int row = ui->tableView->selectionModel()->currentIndex().row();
    DlgCreateSample::Show(g_Project->meta.GetValue(uint32_t(row), QStringLiteral("filename")), id);
}

void FPrjSample::on_tableView_doubleClicked(QModelIndex)
{
    // A double click edits only while the edit button is enabled, so it obeys whatever disables
    // that button.
    if (ui->btEditSample->isEnabled())
        on_btEditSample_clicked();
}

void FPrjSample::on_btprocessdataselected_clicked()
{
    QueueCurrent(QStringLiteral("Data"));
}

void FPrjSample::on_btprocessimagesselected_clicked()
{
    QueueCurrent(QStringLiteral("Images"));
}

void FPrjSample::on_btRefresh_clicked()
{
    Refresh();
}

void FPrjSample::on_btProcessAllData_clicked()
{
    QueueAll(modelPrjSample::ColDataProcessed, QStringLiteral("No"), QStringLiteral("Data"));
}

void FPrjSample::on_btProcessAllImages_clicked()
{
    QueueAll(modelPrjSample::ColImagesProcessed, QStringLiteral("No"), QStringLiteral("Images"));
}

void FPrjSample::on_btViewVignettes_clicked()
{
    QString id;
    if (CurrentSampleId(&id))
        DlgViewVignettes::Show(id);
}

void FPrjSample::on_btExportODV_clicked()
{
    QString id;
    if (!CurrentSampleId(&id))
        return;
    // The export reports failure by throwing. The exception's text is read as Latin-1 and shown in
    // a warning, and the page carries on.
    try {
        OdvExportSampleFile(*g_Project, id);
    } catch (const std::exception& e) {
        MessageBoxSeam::Warning(this, QStringLiteral("ODV writing error"), QString::fromLatin1(e.what()));
    }
}

void FPrjSample::on_btViewChart_clicked()
{
    QString id;
    if (CurrentSampleId(&id))
        DlgSampleFigure::Show(SampleHandler(id, g_Project));
}

void FPrjSample::on_btExportAllPlots_clicked()
{
    if (!g_Worker)
        return;
    const QString path = g_Project ? g_Project->path : QString();
    // Only samples whose data column reads "Yes" get a plot export. Each task is queued with the
    // flag set to true, and no counter update follows the loop, unlike QueueAll.
    for (const QString& id : sampleModel.SampleIdsWhere(modelPrjSample::ColDataProcessed, QStringLiteral("Yes")))
        g_Worker->QueueTask(path, id, QStringLiteral("ExportPlots"), true);
}

void FPrjSample::on_btExportAllODV_clicked()
{
    // Without a project the task would have no folder to write in.
    if (!g_Project || g_Project->path.isEmpty()) {
        MessageBoxSeam::Warning(nullptr, QStringLiteral("No project "), QStringLiteral("No project open"));
        return;
    }
    // Queues a single task for the whole project, with an empty sample id.
    if (g_Worker)
        g_Worker->QueueTask(g_Project->path, QString(), QStringLiteral("ExportODV"), true);
}
