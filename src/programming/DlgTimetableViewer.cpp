/*
 * Shows a list of time programs as a table and, when editable, lets the operator change it. Show
 * reuses one dialog and fills one row per program from TimetableRows::Cells. It sets the edit
 * triggers and the append, delete and save buttons from the editable flag, clears s_Result and
 * runs the dialog modally. Saving reads every row back as text and parses it with
 * TimetableRows::Parse. Only if every row passes does it store the rows in s_Result and accept; a
 * refusal or Cancel leaves s_Result empty.
 */
#include "programming/DlgTimetableViewer.h"

#include "core/MessageBoxSeam.h"
#include "core/QMobelApplication.h"
#include "core/TableColumnFit.h"
#include "programming/CopyTableToClipboard.h"
#include "programming/TimetableRows.h"

#include "ui_DlgTimetableViewer.h"

#include <QHeaderView>

timetable_t DlgTimetableViewer::s_Result;
QPointer<DlgTimetableViewer> DlgTimetableViewer::s_Instance;

namespace {
// Cells per row; SetRow and the save loop both walk exactly this many columns.
constexpr int kColumns = 8;
}

DlgTimetableViewer::DlgTimetableViewer(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgTimetableViewer)
{
    ui->setupUi(this);
    // Never narrower than the column's title, and every column in view
    // where the titles allow it.
    TableColumnFit::Apply(ui->tbl, { 60, 60, 60, 60, 60, 60, 120 });
    ui->tbl->verticalHeader()->hide();
}

DlgTimetableViewer::~DlgTimetableViewer()
{
    delete ui;
}

int DlgTimetableViewer::Show(const QString& title, timetable_t* programs, bool editable)
{
    if (!s_Instance)
        s_Instance = new DlgTimetableViewer(QMobelApplication::BoxOwner());
    DlgTimetableViewer* dlg = s_Instance;
    QTableWidget* tbl = dlg->ui->tbl;
    // Because the dialog is reused, setting the row count to the list's size drops any rows left
    // beyond it from an earlier showing.
    tbl->setRowCount(int(programs->size()));
    for (int r = 0; r < tbl->rowCount(); ++r)
        dlg->SetRow(r, TimetableRows::Cells((*programs)[std::size_t(r)]));
    dlg->ui->labeltitre->setText(title);
    dlg->setWindowTitle(title);
    dlg->setModal(true);
    tbl->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                        | QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
    dlg->ui->btClose->setText(editable ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    for (QWidget* w : { static_cast<QWidget*>(dlg->ui->btAppendRow), static_cast<QWidget*>(dlg->ui->btDeleteRow),
                        static_cast<QWidget*>(dlg->ui->btSaveChanges) })
        w->setVisible(editable);
    // Cleared before exec so that a result left by an earlier editing is never read as this one's.
    s_Result.clear();
    return dlg->exec();
}

void DlgTimetableViewer::SetRow(int row, const QStringList& cells)
{
    // Cells beyond the given list are removed rather than left in place, so a reused row keeps
    // nothing from its earlier contents; with four cells, columns 4 to 7 lose their items.
    for (int c = 0; c < kColumns; ++c) {
        if (c < cells.size())
            ui->tbl->setItem(row, c, new QTableWidgetItem(cells[c]));
        else
            delete ui->tbl->takeItem(row, c);
    }
    ui->tbl->setRowHeight(row, 10);
}

void DlgTimetableViewer::on_btClose_clicked()
{
    s_Result.clear();
    close();
}

void DlgTimetableViewer::on_btCopy_clicked()
{
    CopyTableToClipboard(ui->tbl);
}

void DlgTimetableViewer::on_btDeleteRow_clicked()
{
    const int row = ui->tbl->currentRow();
    if (row >= 0)
        ui->tbl->removeRow(row);
}

void DlgTimetableViewer::on_btAppendRow_clicked()
{
    // No duration: the operator has to type one before the row saves.
    const int row = ui->tbl->rowCount();
    ui->tbl->insertRow(row);
    // Seven cells are given, so the eighth column gets no item, which the save loop reads as an
    // empty string.
    SetRow(row, { "*", "*", "*", "*", "*", "*", "ACQ_TIME" });
}

void DlgTimetableViewer::Refuse(const QString& title, const QString& text)
{
    s_Result.clear();
    MessageBoxSeam::Critical(this, title, text);
}

void DlgTimetableViewer::on_btSaveChanges_clicked()
{
    s_Result.clear();
    timetable_t result;
    for (int r = 0; r < ui->tbl->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < kColumns; ++c) {
            const QTableWidgetItem* item = ui->tbl->item(r, c);
            // A cell without an item counts as an empty string, so RowText always gets kColumns
            // entries.
            cells << (item ? item->text() : QString());
        }
        const QString text = TimetableRows::RowText(cells);
        time_program_t program;
        switch (TimetableRows::Parse(text, &program)) {
        case TimetableRows::RowCheck::FormatError:
            Refuse(QStringLiteral("Invalid Timetable Data"),
                   QStringLiteral("Format or value error on row %1 \n %2").arg(r + 1).arg(text));
            // The first failing row ends the save: Refuse has already cleared s_Result, accept is
            // not reached, and the dialog stays open for the operator to correct the row.
            return;
        case TimetableRows::RowCheck::NotTimeName:
            Refuse(QStringLiteral("Timetable Error"), QStringLiteral("All ACQ name must start by ACQ_TIME"));
            return;
        case TimetableRows::RowCheck::Accepted:
            result.push_back(program);
            break;
        }
    }
    s_Result = result;
    accept();
}
