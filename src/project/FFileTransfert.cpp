/*
 * Builds the file-transfer page, whose constructor registers the retrieval tasks and subscribes to
 * the worker's UpdatedCounter and SDListDone signals, so each queued, finished or dropped task
 * redraws the grid. The buttons first check for an open project, then queue list or download tasks
 * on g_Worker. When the list task ends, SDListDone hides the wait banner and reports a network
 * error flagged in g_NetworkError. The grid is rebuilt whole from SdSequenceList on every refresh,
 * and the download buttons read the sequence names back out of its cells.
 */
#include "project/FFileTransfert.h"

#include "ui_FFileTransfert.h"

#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/TableColumnFit.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SdSequenceList.h"
#include "project/SequenceRetrieval.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidgetItem>


FFileTransfert* g_FileTransfert = nullptr;

namespace {
constexpr int kSequenceColumn = 0;
// The column whose text "OK" marks a sequence the project already holds; the transfer-missing
// button skips those rows.
constexpr int kStatusColumn = 3;
}

FFileTransfert::FFileTransfert(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::FFileTransfert)
{
    ui->setupUi(this);
    // Wider where the headings or the sequence names need it.
    TableColumnFit::Apply(ui->tbl, { 150, 150, 150, 300 });
    ui->tbl->verticalHeader()->hide();
    g_FileTransfert = this;
    // Registered here so that the list and download tasks have their work before any button of the
    // page can queue them.
    SequenceRetrieval::RegisterTasks();
    // Without a worker the page still shows, but the grid only changes through its own buttons.
    if (g_Worker) {
        connect(g_Worker, &CThWorker::UpdatedCounter, this, &FFileTransfert::RefreshGrid);
        connect(g_Worker, &CThWorker::SDListDone, this, &FFileTransfert::SDListDone);
    }
}

FFileTransfert::~FFileTransfert()
{
    // The global is cleared only while it still names this page, so a newer page is not unset.
    if (g_FileTransfert == this)
        g_FileTransfert = nullptr;
    delete ui;
}

void FFileTransfert::ShowWaitMessage(const QString& text)
{
    // The banner is made on the first call, even when that call only hides it, and then reused.
    if (!banner) {
        banner = new QLabel(this);
        banner->setGeometry(200, 100, 400, 100);
        banner->setAlignment(Qt::AlignCenter);
        banner->setStyleSheet(QStringLiteral(
            "background-color : #f8f1d6; color : #8f6b2d;font-size:20px;font-weight:bold;"));
    }
    if (text.isEmpty()) {
        banner->hide();
        return;
    }
    banner->setText(text);
    banner->show();
    banner->raise();
}

void FFileTransfert::RetrieveFileList(bool treeUpdate)
{
    SequenceRetrieval::RetrieveFileList(treeUpdate);
}

void FFileTransfert::RetrieveSequence(const QString& projectPath, const QString& sequence)
{
    SequenceRetrieval::RetrieveSequence(projectPath, sequence);
}

QString FFileTransfert::ProjectOrRefuse()
{
    const QString path = g_Project ? g_Project->path : QString();
    if (path.isEmpty())
        MessageBoxSeam::Warning(nullptr, QStringLiteral("No project "), QStringLiteral("No project open"));
    return path;
}

void FFileTransfert::on_btGetFileList_clicked()
{
    // The old list is cleared and redrawn before the project check, so it is gone even when the
    // request is refused.
    SdSequenceList::Clear();
    RefreshGrid();
    const QString path = ProjectOrRefuse();
    if (path.isEmpty() || !g_Worker)
        return;
    ShowWaitMessage(QStringLiteral("Retrieving File list\nPlease Wait"));
    // Reset before queuing, so that SDListDone reports only an error from this run.
    g_NetworkError = false;
    // The checkbox picks the task type: "treeupdatesdlist" when checked, otherwise "sdlist".
    g_Worker->QueueTask(path, QString(),
                        ui->cbDoTreeUpdate->isChecked() ? QStringLiteral("treeupdatesdlist") : QStringLiteral("sdlist"),
                        true);
}

void FFileTransfert::QueueDownloads(const QString& projectPath, const QStringList& sequences)
{
    if (!g_Worker || sequences.isEmpty())
        return;
    // Called once per batch, before the first download of the batch is queued.
    SequenceRetrieval::RequestUnitSetup();
    for (const QString& name : sequences) {
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Debug, QStringLiteral("ffiletransfert"),
                                                 QStringLiteral("Request retrieve sequence=%1").arg(name));
        // One task per sequence, each with notify, so the grid redraws as each one is queued.
        g_Worker->QueueTask(projectPath, name, QStringLiteral("retrievefromsensor"), true);
    }
}

void FFileTransfert::on_btTransfertMissing_clicked()
{
    const QString path = ProjectOrRefuse();
    if (path.isEmpty())
        return;
    QStringList sequences;
    for (int row = 0; row < ui->tbl->rowCount(); ++row) {
        const QTableWidgetItem* status = ui->tbl->item(row, kStatusColumn);
        const QTableWidgetItem* name = ui->tbl->item(row, kSequenceColumn);
        // A row is queued when it has a name and its status cell is missing or holds any text
        // other than "OK".
        if (name && (!status || status->text() != QLatin1String("OK")))
            sequences.append(name->text());
    }
    QueueDownloads(path, sequences);
}

void FFileTransfert::on_btTrsf1Seq_clicked()
{
    const QString path = ProjectOrRefuse();
    if (path.isEmpty())
        return;
    QStringList sequences;
    // selectedRows gives one index in the sequence column for each fully selected row.
    for (const QModelIndex& index : ui->tbl->selectionModel()->selectedRows(kSequenceColumn))
        sequences.append(index.data().toString());
    QueueDownloads(path, sequences);
}

void FFileTransfert::RefreshGrid()
{
    const QList<SdSequenceList::Row> rows
        = SdSequenceList::RefreshStatuses(g_Project ? g_Project->path : QString(), g_Worker);
    // The heading carries the row count, for example "Sequence (12)" for twelve sequences.
    ui->tbl->setHorizontalHeaderItem(kSequenceColumn,
                                     new QTableWidgetItem(QStringLiteral("Sequence (%1)").arg(rows.size())));
    // setItem replaces the previous items, so the rows are rebuilt in full on every refresh.
    ui->tbl->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const SdSequenceList::Row& r = rows.at(i);
        ui->tbl->setItem(i, 0, new QTableWidgetItem(r.name));
        ui->tbl->setItem(i, 1, new QTableWidgetItem(QString::number(r.vigCount)));
        ui->tbl->setItem(i, 2, new QTableWidgetItem(QString::number(r.rawCount)));
        ui->tbl->setItem(i, kStatusColumn, new QTableWidgetItem(r.status));
        ui->tbl->setRowHeight(i, 10);
    }
}

void FFileTransfert::SDListDone()
{
    ShowWaitMessage(QString());
    if (g_NetworkError)
        MessageBoxSeam::Warning(
            nullptr, QStringLiteral("Network Error"),
            QStringLiteral("The application encountered a network issue during data retrieving.\n"
                           " - Check your Ethernet connection (cables)\n"
                           " - Check the firewall settings to provide permissions to DIZovo"));
}

void FFileTransfert::on_btRefresh_clicked()
{
    RefreshGrid();
}
