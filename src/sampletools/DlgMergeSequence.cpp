/*
 * Implements the merge dialog. Show makes the single dialog, finishes any interrupted rename and
 * refills the lists. RefreshList builds the automatic table and the manual left list through
 * SequenceMergeList on a worker thread, and keeps each sequence's info in g_MergeSequences, which
 * the automatic merge buttons read. Every merge goes through MergeSequences, which asks
 * SequenceMerge for a refusal before writing and then reloads the page through the Host callbacks
 * that SetHost stores. Long work runs through PaintingWait, so the wait label keeps painting while
 * no click is handled.
 */
#include "sampletools/DlgMergeSequence.h"

#include "core/MessageBoxSeam.h"
#include "core/QMobelApplication.h"
#include "core/ScreenFit.h"
#include "core/TableColumnFit.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SequenceRename.h"
#include "sampletools/PaintingWait.h"
#include "sampletools/SequenceMerge.h"
#include "sampletools/SequenceMergeList.h"

#include "ui_DlgMergeSequence.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidgetItem>

#include <algorithm>
#include <chrono>
#include <thread>

DlgMergeSequence* g_DlgMergeSequence = nullptr;
QLabel* g_MergeWaitLabel = nullptr;
std::map<QString, SequenceMergeInfo> g_MergeSequences;

namespace {
// Stays empty until SetHost is called. Each callback is checked before use, so an unset one is
// skipped; an unset pageRows yields an empty list.
DlgMergeSequence::Host g_Host;

// Returns the item texts in row order; an empty list gives an empty QStringList.
QStringList Texts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}
}

void DlgMergeSequence::SetHost(const Host& host)
{
    g_Host = host;
}

void DlgMergeSequence::Show(QWidget*)
{
    if (!g_DlgMergeSequence)
        g_DlgMergeSequence = new DlgMergeSequence(nullptr);
    g_MergeSequences.clear();
    // A merge cut off between the two renames of a source left it half
    // marked: finished (or undone) before the lists are read.
    if (g_Project && !SequenceRename::FinishInterrupted(g_Project->path, g_Worker).isEmpty() && g_Host.reloadPage)
        g_Host.reloadPage();
    g_DlgMergeSequence->RefreshList();
    g_DlgMergeSequence->setModal(true);
    ScreenFit::Show(g_DlgMergeSequence);
}

DlgMergeSequence::DlgMergeSequence(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgMergeSequence)
{
    ui->setupUi(this);
    // Wider where the headings, the sequence names or the proposals need it.
    TableColumnFit::Apply(ui->tbl, { 200, 200, 80, 200 });
    // Auto-connection binds on_btcancel_clicked only to btcancel, so the automatic tab's cancel
    // button is wired here to the same slot.
    connect(ui->btcancelAuto, &QPushButton::clicked, this, &DlgMergeSequence::on_btcancel_clicked);
}

DlgMergeSequence::~DlgMergeSequence()
{
    // The global is cleared only when it points at this dialog, so the next Show makes a fresh
    // one.
    if (g_DlgMergeSequence == this)
        g_DlgMergeSequence = nullptr;
    delete ui;
}

QString DlgMergeSequence::MergedName(const QString& head, int count)
{
    return SequenceMergeList::MergedName(head, count);
}

void DlgMergeSequence::on_btcancel_clicked()
{
    close();
}

void DlgMergeSequence::MainWaitMessage(const QString& text)
{
    if (g_Host.mainWaitMessage)
        g_Host.mainWaitMessage(text);
}

void DlgMergeSequence::ShowWaitMessage(const QString& text)
{
    // The label is made once per dialog: one whose parent is not this dialog is replaced by a new
    // child of this one.
    if (!g_MergeWaitLabel || g_MergeWaitLabel->parent() != this) {
        g_MergeWaitLabel = new QLabel(this);
        g_MergeWaitLabel->setGeometry(100, 10, 700, 500);
        g_MergeWaitLabel->setAlignment(Qt::AlignCenter);
        g_MergeWaitLabel->setWordWrap(true);
        g_MergeWaitLabel->setStyleSheet(
            QStringLiteral("background-color : #f8f1d6; color : #8f6b2d;font-size:20px;font-weight:bold;"));
    }
    if (!text.isEmpty()) {
        g_MergeWaitLabel->setText(text);
        g_MergeWaitLabel->show();
        g_MergeWaitLabel->raise();
    } else {
        g_MergeWaitLabel->hide();
    }
    // Pending paint events run without user input, so the new text shows before the caller's
    // blocking work starts.
    PaintingWait::Paint();
}

void DlgMergeSequence::RefreshList()
{
    // Everything is emptied first, so a refresh that finds no rows leaves every list empty.
    ui->tbl->setRowCount(0);
    g_MergeSequences.clear();
    ui->LBGauche->clear();
    ui->LBDroite->clear();
    ui->edMergedName->clear();

    SequenceMergeCriteria criteria;
    criteria.breakLpm = ui->cbBreakLpm->isChecked();
    criteria.breakVig = ui->cbBreakVig->isChecked();
    criteria.breakSave = ui->cbBreakSave->isChecked();
    criteria.breakRatio = ui->cbBreakAppratio->isChecked();
    criteria.hideUsed = ui->cbHideUsedSequence->isChecked();
    criteria.maxGap = ui->edMaxTimeBetween->text();
    criteria.maxCount = ui->edMaxSequenceCount->text();
    // The parameters column heading names the criteria in use. It is skipped when column 1 has no
    // header item.
    if (QTableWidgetItem* header = ui->tbl->horizontalHeaderItem(1))
        header->setText(SequenceMergeList::ParamsHeader(criteria));

    // Restored at the end of the refresh, after the table is filled.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString wait = QStringLiteral("Refreshing sequences list");
    ShowWaitMessage(wait);
    MainWaitMessage(wait);

    // Without a pageRows callback there are no rows, and the table stays empty.
    const QList<PrjSeqRow> rows = g_Host.pageRows ? g_Host.pageRows() : QList<PrjSeqRow>();
    SequenceMergeList list;
    std::map<QString, SequenceMergeInfo> sequences;
    // Build fills a local map on the worker thread. The global is replaced only after Run returns,
    // so the GUI never reads a half-built map.
    PaintingWait::Run([&] { list.Build(rows, g_Project, criteria, sequences); });
    g_MergeSequences = std::move(sequences);

    ui->LBGauche->addItems(list.available);
    ui->tbl->setRowCount(list.table.size());
    // Compact rows that still show their whole text.
    const int rowHeight = std::max(10, ui->tbl->fontMetrics().height() + 2);
    for (int r = 0; r < list.table.size(); ++r) {
        const SequenceMergeRow& row = list.table[r];
        ui->tbl->setItem(r, 0, new QTableWidgetItem(row.name));
        ui->tbl->setItem(r, 1, new QTableWidgetItem(row.params));
        auto* delta = new QTableWidgetItem(row.deltaT);
        delta->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ui->tbl->setItem(r, 2, delta);
        ui->tbl->setItem(r, 3, new QTableWidgetItem(row.proposal));
        ui->tbl->setRowHeight(r, rowHeight);
    }

    // With no current row left, an automatic merge needs a fresh pick: currentRow then returns -1
    // and the "No selection" box appears.
    ui->tbl->clearSelection();
    ui->tbl->setCurrentIndex(QModelIndex());
    QApplication::restoreOverrideCursor();
    ShowWaitMessage(QString());
    MainWaitMessage(QString());
}

void DlgMergeSequence::on_btRefresh_clicked()
{
    RefreshList();
}

void DlgMergeSequence::on_btRefreshList_clicked()
{
    RefreshList();
}

void DlgMergeSequence::MoveSelectedItems(QListWidget* from, QListWidget* to)
{
    // The selection is taken once. Each item's text is appended to the end of the target list, and
    // the item is then taken out of the source and deleted.
    for (QListWidgetItem* item : from->selectedItems()) {
        to->addItem(item->text());
        delete from->takeItem(from->row(item));
    }
    // The proposed name follows the right list after every move, including moves back to the left.
    ui->edMergedName->setText(SequenceMergeList::ProposedName(Texts(ui->LBDroite)));
}

void DlgMergeSequence::on_btMoveToDroite_clicked()
{
    MoveSelectedItems(ui->LBGauche, ui->LBDroite);
}

void DlgMergeSequence::on_pushButton_2_clicked()
{
    MoveSelectedItems(ui->LBDroite, ui->LBGauche);
}

void DlgMergeSequence::on_LBGauche_itemDoubleClicked(QListWidgetItem*)
{
    MoveSelectedItems(ui->LBGauche, ui->LBDroite);
}

void DlgMergeSequence::on_LBDroite_itemDoubleClicked(QListWidgetItem*)
{
    MoveSelectedItems(ui->LBDroite, ui->LBGauche);
}

void DlgMergeSequence::on_BtRemove_UsedForMergeFromList_clicked()
{
    // The left list is refilled with the kept names in their returned order.
    const QStringList kept = SequenceMergeList::WithoutMergeRows(Texts(ui->LBGauche));
    ui->LBGauche->clear();
    ui->LBGauche->addItems(kept);
}

bool DlgMergeSequence::MergeSequences(const QString& destName, const QStringList& sources)
{
    // The label goes up before any check and stays shown on every return, including the early
    // false for no project; callers hide it.
    ShowWaitMessage(QStringLiteral("Merging ") + destName + QStringLiteral("\n\nPlease Wait\n\nInclude :")
                    + sources.join(QStringLiteral(" , ")));
    if (!g_Project)
        return false;
    const SequenceMerge::Context context = SequenceMerge::ContextOf(*g_Project, g_Worker);
    // Any non-empty refusal text stops the merge before anything is written.
    const QString refusal = SequenceMerge::Refusal(context, destName, sources);
    if (!refusal.isEmpty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("Merge refused"), refusal);
        return false;
    }
    bool done = false;
    QString error;
    // Write runs off the GUI thread; on failure it leaves its reason in error for the box.
    PaintingWait::Run([&] { done = SequenceMerge::Write(context.projectPath, destName, sources, &error); });
    if (!done)
        MessageBoxSeam::Warning(this, QStringLiteral("Merge failed"), error);
    // The page shows the new sequence and the sources under their new names.
    else if (g_Host.reloadPage)
        g_Host.reloadPage();
    return done;
}

void DlgMergeSequence::Settle()
{
    // The sleep runs on a worker thread, so the GUI keeps painting for that second but takes no
    // input.
    PaintingWait::Run([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
}

void DlgMergeSequence::on_btMergeSequenceAuto_clicked()
{
    const int row = ui->tbl->currentRow();
    // A negative row or an empty first cell both lead to the "No selection" box.
    const QTableWidgetItem* item = row < 0 ? nullptr : ui->tbl->item(row, 0);
    if (!item) {
        MessageBoxSeam::Warning(this, QStringLiteral("No selection"),
                                QStringLiteral("You must select a sequence to merge first"));
        return;
    }
    QString destination;
    QStringList sources;
    QString title;
    QString text;
    // GroupOf supplies the destination and sources for the picked row. On failure it fills in the
    // title and text of the box instead.
    if (!SequenceMergeList::GroupOf(g_MergeSequences, item->text(), &destination, &sources, &title, &text)) {
        MessageBoxSeam::Warning(this, title, text);
        return;
    }
    // The result is not checked: the list is rebuilt whether the merge was done, refused or
    // failed.
    MergeSequences(destination, sources);
    Settle();
    RefreshList();
    ShowWaitMessage(QString());
}

void DlgMergeSequence::on_btMergeAllSequenceAuto_clicked()
{
    // group.first is passed as the destination and group.second as the sources. A refused or
    // failed group shows its box, and the loop goes on to the next one.
    for (const auto& group : SequenceMergeList::AllGroups(g_MergeSequences)) {
        // Each merge holds the GUI thread to its end: after a SIGTERM the
        // program ends with the merge under way, the other groups left.
        if (QMobelApplication::Terminating())
            return;
        MergeSequences(group.first, group.second);
    }
    Settle();
    // The page is reloaded once more after the whole batch, on top of the reload made by each
    // successful merge.
    if (g_Host.reloadPage)
        g_Host.reloadPage();
    RefreshList();
    ShowWaitMessage(QString());
}

void DlgMergeSequence::on_btMergeSequence_clicked()
{
    // Fewer than two names on the right list is refused before any name check.
    if (ui->LBDroite->count() < 2) {
        MessageBoxSeam::Warning(this, QStringLiteral("Sequences required"),
                                QStringLiteral("You must select at least 2 sequences"));
        return;
    }
    // The name is trimmed, so a name made only of spaces counts as empty.
    const QString destination = ui->edMergedName->text().trimmed();
    if (destination.isEmpty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("Destination Sequence name required"),
                                QStringLiteral("You must provide a merged sequence name"));
        return;
    }
    const bool done = MergeSequences(destination, Texts(ui->LBDroite));
    ShowWaitMessage(QString());
    // A refused or failed merge keeps the operator's choice.
    if (done)
        ui->LBDroite->clear();
}

// The names on the right list lose their suffix through SequenceMerge. Refused names are listed
// one per line. The page is reloaded and the dialog closed whatever the outcome.
void DlgMergeSequence::on_btRemove_UsedForMerge_clicked()
{
    if (g_Project) {
        const QStringList refused =
            SequenceMerge::RemoveUsedSuffix(SequenceMerge::ContextOf(*g_Project, g_Worker), Texts(ui->LBDroite));
        if (!refused.isEmpty())
            MessageBoxSeam::Warning(this, QStringLiteral("Rename refused"), refused.join(QLatin1Char('\n')));
    }
    if (g_Host.reloadPage)
        g_Host.reloadPage();
    close();
}
