/*
 * Shows one hardware parameter set as a read-only table with three columns: name, value and help
 * text. Show builds the single dialog on first use, refills it from ParamViewRows::Hardware on
 * every call and shows it. A double-click on any cell of a row opens a message box with that row's
 * name, value and help, and the copy button puts the whole table on the clipboard.
 */
#include "programming/DlgParamViewer.h"

#include "core/MessageBoxSeam.h"
#include "core/ScreenFit.h"
#include "core/QMobelApplication.h"
#include "core/TableColumnFit.h"
#include "programming/CopyTableToClipboard.h"
#include "programming/ParamViewRows.h"

#include "ui_DlgParamViewer.h"


QPointer<DlgParamViewer> DlgParamViewer::s_Instance;

DlgParamViewer::DlgParamViewer(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgParamViewer)
{
    ui->setupUi(this);
    // The operator reads the parameters by name: none is cut, nor a value.
    TableColumnFit::Apply(ui->tbl, { 300, 150, 500 });
    ui->tbl->verticalHeader()->hide();
}

DlgParamViewer::~DlgParamViewer()
{
    delete ui;
}

void DlgParamViewer::Show(const QString& title, param_list_t* set)
{
    // The main window owns it; a new main window (tests) gets a new one.
    if (!s_Instance)
        s_Instance = new DlgParamViewer(QMobelApplication::BoxOwner());
    QTableWidget* tbl = s_Instance->ui->tbl;
    const auto rows = ParamViewRows::Hardware(set, ParamHelp::Load(QStringLiteral("hw"), QStringLiteral("DlgParamViewer")));
    tbl->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].name);
        name->setToolTip(rows[r].help);
        tbl->setItem(r, 0, name);
        // values.value(0) yields an empty string when a row has no value, instead of reading past
        // the list.
        tbl->setItem(r, 1, new QTableWidgetItem(rows[r].values.value(0)));
        tbl->setRowHeight(r, 10);
        tbl->setItem(r, 2, new QTableWidgetItem(rows[r].help));
    }
    s_Instance->ui->labeltitre->setText(title);
    s_Instance->setWindowTitle(title);
    s_Instance->setModal(true);
    ScreenFit::Show(s_Instance);
}

void DlgParamViewer::on_btClose_clicked()
{
    close();
}

void DlgParamViewer::on_btCopy_clicked()
{
    CopyTableToClipboard(ui->tbl);
}

void DlgParamViewer::on_tbl_cellDoubleClicked(int row, int column)
{
    Q_UNUSED(column);
    QString text;
    // Missing items are skipped, so the message still reads name=value on its first line and the
    // help on the second, with absent parts left blank.
    if (const QTableWidgetItem* name = ui->tbl->item(row, 0))
        text += name->text();
    text += QLatin1Char('=');
    if (const QTableWidgetItem* value = ui->tbl->item(row, 1))
        text += value->text();
    text += QLatin1Char('\n');
    if (const QTableWidgetItem* help = ui->tbl->item(row, 2))
        text += help->text();
    MessageBoxSeam::Information(this, QStringLiteral("HW Param details"), text);
}
