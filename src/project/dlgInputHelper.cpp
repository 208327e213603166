/*
 * A single picker dialog, created on the first Show and then reused, lists the distinct values of
 * one project column in a grid five columns wide. A click copies a value to the clipboard; a
 * double click writes it into the line edit that opened the picker and closes the dialog.
 */
#include "project/dlgInputHelper.h"

#include "project/Project.h"

#include "ui_dlgInputHelper.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>

#include <stdexcept>

namespace {
dlgInputHelper* g_InputHelper = nullptr;
// Not owned; replaced by every Show. A QPointer, so a field that went away is never written.
QPointer<QLineEdit> g_InputHelperTarget;
// Values fill the grid row by row: the seventh value (index 6) goes to row 1, column 1.
const int kColumns = 5;
}

dlgInputHelper::dlgInputHelper()
    : QDialog(nullptr)
    , ui(new Ui::dlgInputHelper)
{
    ui->setupUi(this);
}

dlgInputHelper::~dlgInputHelper()
{
    delete ui;
}

void dlgInputHelper::Show(const std::string& key, QLineEdit* target)
{
    QString column;
    if (key == "sampleid")
        column = QStringLiteral("profileid");
    else if (key == "station")
        column = QStringLiteral("stationid");
    else
        throw std::runtime_error("Invalid col");

    if (!g_InputHelper)
        g_InputHelper = new dlgInputHelper();
    g_InputHelperTarget = target;
    // Distinct texts in character code order (the keys of the count map).
    const QStringList values = g_Project ? g_Project->meta.CountValues(column).keys() : QStringList();
    g_InputHelper->Fill(values);
    g_InputHelper->setModal(true);
    g_InputHelper->show();
}

void dlgInputHelper::Fill(const QStringList& values)
{
    ui->tbl->clearContents();
    // Rows are size / 5 + 1: ten values give three rows, the last one empty.
    ui->tbl->setRowCount(values.size() / kColumns + 1);
    for (int k = 0; k < values.size(); ++k)
        ui->tbl->setItem(k / kColumns, k % kColumns, new QTableWidgetItem(values[k]));
}

void dlgInputHelper::on_btClose_clicked()
{
    close();
}

void dlgInputHelper::on_tbl_itemDoubleClicked(QTableWidgetItem* item)
{
    if (g_InputHelperTarget)
        g_InputHelperTarget->setText(item->text());
    close();
}

void dlgInputHelper::on_tbl_itemClicked(QTableWidgetItem* item)
{
    // What the label promises.
    QApplication::clipboard()->setText(item->text());
}
