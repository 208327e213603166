/*
 * Lists the open project's raw sequences through modelPrjSeq and acts on the current row. From it
 * the operator can start a sample, queue vignette zips or delete the sequence after checks, and
 * merging is handed to the main window. The page registers itself as g_PrjSeq when built, and on
 * destruction clears that pointer only if it still points to this page. Every reload goes through
 * ProjectLoaded, which loads the model from the project path while PageTable keeps the current
 * row.
 */
#include "mainwindow/FPrjSeq.h"

#include "core/MessageBoxSeam.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PageTable.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SequenceDeletion.h"
#include "sampletools/DlgCreateSample.h"

#include "ui_FPrjSeq.h"


FPrjSeq* g_PrjSeq = nullptr;

namespace {
const QString kDeleteTitle = QStringLiteral("Delete sequence!!!");
}

FPrjSeq::FPrjSeq(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::FPrjSeq)
{
    ui->setupUi(this);
    if (g_MainWindow)
        connect(ui->btManageSamples, &QPushButton::clicked, g_MainWindow,
                &MainWindow::on_actionProject_samples_triggered);
    if (g_Project) {
        connect(g_Project, &Project::ProjectLoaded, this, &FPrjSeq::ProjectLoaded);
        // Project updates use the same reload as a project load.
        connect(g_Project, &Project::ProjectUpdated, this, &FPrjSeq::ProjectLoaded);
    }
    ui->tableView->setModel(&seqModel);
    PageTable::Setup(ui->tableView, { 240, 70, 70, 70, 80 });
    g_PrjSeq = this;
}

FPrjSeq::~FPrjSeq()
{
    // The check stops an older page from clearing a newer page's registration when it is
    // destroyed.
    if (g_PrjSeq == this)
        g_PrjSeq = nullptr;
    delete ui;
}

void FPrjSeq::ProjectLoaded()
{
    PageTable::ReloadKeepingCurrent(ui->tableView,
                                    [this] { seqModel.Load(g_Project ? g_Project->path : QString()); });
}

const PrjSeqRow* FPrjSeq::CurrentRow() const
{
    const QModelIndex current = ui->tableView->selectionModel()->currentIndex();
    // The returned pointer belongs to the model and is invalid after the next reload.
    return current.isValid() ? seqModel.Row(current.row()) : nullptr;
}

void FPrjSeq::on_BtCreateSample_clicked()
{
    if (const PrjSeqRow* row = CurrentRow())
        DlgCreateSample::Show(row->sequence, QString());
}

void FPrjSeq::on_tableView_doubleClicked(QModelIndex)
{
    if (ui->BtCreateSample->isEnabled())
        on_BtCreateSample_clicked();
}

void FPrjSeq::on_btMakeZipVignette_clicked()
{
    const PrjSeqRow* row = CurrentRow();
    if (row && g_Worker)
        g_Worker->QueueTask(g_Project->path, row->sequence, QStringLiteral("ZipVignettes"), true);
}

void FPrjSeq::on_btMakeZipVignetteAll_clicked()
{
    // Reloads first, so the zip flags are up to date before choosing which sequences to queue.
    ProjectLoaded();
    if (!g_Worker)
        return;
    // One counter update for the batch: thousands of sequences must not
    // redraw the dashboard once each.
    for (int r = 0; r < seqModel.rowCount(); ++r) {
        const PrjSeqRow* row = seqModel.Row(r);
        // Only flags that are exactly "N" are queued. For example, with flags N, Y, N, two tasks
        // are queued, followed by one counter update.
        if (row->zipFlag == QLatin1String("N"))
            g_Worker->QueueTask(g_Project->path, row->sequence, QStringLiteral("ZipVignettes"), false);
    }
    emit g_Worker->UpdatedCounter();
}

void FPrjSeq::on_btRefresh_clicked()
{
    ProjectLoaded();
}

void FPrjSeq::on_btdelete_clicked()
{
    const PrjSeqRow* current = CurrentRow();
    if (!current)
        return;
    const PrjSeqRow row = *current; // a reload replaces the rows
    // The path is read once, so both checks and the removal use the same folder.
    const QString path = g_Project->path;
    const auto refuse = [this](const QString& text) { MessageBoxSeam::Critical(this, kDeleteTitle, text); };
    // An empty text means the deletion may go ahead; otherwise the text is the reason shown to the
    // operator.
    QString refusal = SequenceDeletion::Refusal(path, row, g_Worker);
    if (!refusal.isEmpty()) {
        refuse(refusal);
        return;
    }
    MessageBoxSeam::Request confirm;
    confirm.icon = QMessageBox::Warning;
    confirm.text = QStringLiteral("Do you want to delete sequence %1\nThis operation is irreversible and may cause data loss.")
                       .arg(row.sequence);
    confirm.informativeText =
        QStringLiteral("Data file contains %1 rows").arg(SequenceDeletion::DataRowCount(row.sequence));
    confirm.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    // Cancel is the default button, so pressing Enter does not delete.
    confirm.defaultButton = QMessageBox::Cancel;
    // Any answer other than Yes leaves the sequence in place.
    if (MessageBoxSeam::Ask(confirm) != QMessageBox::Yes)
        return;
    // A task may have been queued while the question was open.
    refusal = SequenceDeletion::Refusal(path, row, g_Worker);
    QString error;
    // The removal runs only if the second check passes; if it fails, its error text becomes the
    // message shown.
    if (refusal.isEmpty() && !SequenceDeletion::Remove(path, row.sequence, &error))
        refusal = error;
    // The table reloads whether or not the removal worked, and before any message, so it shows
    // what is on disk.
    ProjectLoaded();
    if (!refusal.isEmpty())
        refuse(refusal);
}

void FPrjSeq::on_BtMergeSequence_clicked()
{
    if (g_MainWindow)
        g_MainWindow->on_actionMerge_sequences_triggered();
}
