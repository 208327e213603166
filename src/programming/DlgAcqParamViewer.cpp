/*
 * Shows acquisition parameters as a read-only table, one row per parameter with its name first and
 * one column per acquisition slot. Show creates the single dialog on first use under the
 * application's box owner, rebuilds the rows from ParamViewRows::Acquisition with help texts as
 * name tooltips, and shows it; the copy button hands the table to CopyTableToClipboard.
 */
#include "programming/DlgAcqParamViewer.h"

#include "core/QMobelApplication.h"
#include "core/ScreenFit.h"
#include "core/TableColumnFit.h"
#include "instrument/ParamMgt.h"
#include "programming/CopyTableToClipboard.h"
#include "programming/ParamViewRows.h"

#include "ui_DlgAcqParamViewer.h"

#include <vector>

QPointer<DlgAcqParamViewer> DlgAcqParamViewer::s_Instance;

DlgAcqParamViewer::DlgAcqParamViewer(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgAcqParamViewer)
{
    ui->setupUi(this);
    // The operator reads the parameters by name: none is cut, nor a value.
    std::vector<int> widths(ParamMgt::kAcqSlotCount + 1, 100);
    // The name column, first of kAcqSlotCount + 1 columns, gets twice the width of each slot
    // column.
    widths[0] = 200;
    TableColumnFit::Apply(ui->tbl, widths);
    ui->tbl->verticalHeader()->hide();
}

DlgAcqParamViewer::~DlgAcqParamViewer()
{
    delete ui;
}

void DlgAcqParamViewer::Show(const QString& title, acq_conf_slots_t* slotList)
{
    if (!s_Instance)
        s_Instance = new DlgAcqParamViewer(QMobelApplication::BoxOwner());
    QTableWidget* tbl = s_Instance->ui->tbl;
    // Emptying the table first drops every item from the previous showing, so no cell from an
    // earlier, longer list survives.
    tbl->setRowCount(0);
    const auto rows = ParamViewRows::Acquisition(
        slotList, ParamHelp::Load(QStringLiteral("acq"), QStringLiteral("DlgAcqParamViewer")));
    tbl->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].name);
        name->setToolTip(rows[r].help);
        tbl->setItem(r, 0, name);
        tbl->setRowHeight(r, 10);
        for (int s = 0; s < rows[r].values.size(); ++s)
            tbl->setItem(r, s + 1, new QTableWidgetItem(rows[r].values[s]));
    }
    s_Instance->ui->labeltitre->setText(title);
    s_Instance->setWindowTitle(title);
    s_Instance->setModal(true);
    ScreenFit::Show(s_Instance);
}

void DlgAcqParamViewer::on_btCopy_clicked()
{
    CopyTableToClipboard(ui->tbl);
}

void DlgAcqParamViewer::on_btClose_clicked()
{
    close();
}
