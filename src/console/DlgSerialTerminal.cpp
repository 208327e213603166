#include "console/DlgSerialTerminal.h"

#include "console/shell.h"
#include "console/shell_prompt.h"
#include "instrument/term.h"
#include "programming/FParamFreeFile.h"

#include "ui_DlgSerialTerminal.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

DlgSerialTerminal* g_SerialTerminal = nullptr;
bool g_SerialTerminalOpen = false;

DlgSerialTerminal::DlgSerialTerminal(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgSerialTerminal)
{
    ui->setupUi(this);
    // The two buttons keep their places but grow to their texts, which the
    // fonts here draw wider than the form's sizes allow.
    QPushButton* previous = nullptr;
    for (QPushButton* b : {ui->btFileUpload, ui->btReadSerial}) {
        QRect r = b->geometry();
        if (previous)
            r.moveLeft(std::max(r.left(), previous->geometry().right() + 8));
        r.setWidth(std::max(r.width(), b->sizeHint().width()));
        b->setGeometry(r);
        previous = b;
    }
    ui->widget->setMinimumWidth(ui->btReadSerial->geometry().right() + 6);
}

DlgSerialTerminal::~DlgSerialTerminal()
{
    delete ui;
}

void DlgSerialTerminal::Show()
{
    if (!g_SerialTerminal) {
        g_SerialTerminal = new DlgSerialTerminal(nullptr);
        g_SerialTerminal->ui->edCommand->addItems(
            {QStringLiteral("acqconf load 0"), QStringLiteral("hwconf load"), QStringLiteral("$USER;"),
             QStringLiteral("$start:ACQ_CTD;"), QStringLiteral("$stop;")});
        shell_commands = get_shell_commands();
        // Confirmations of the shell's commands are asked in a modal prompt.
        shell_set_prompt([](const std::string& question) {
            bool ok = false;
            const QString answer = QInputDialog::getText(g_SerialTerminal, g_SerialTerminal->windowTitle(),
                                                         QString::fromLatin1(question.c_str()), QLineEdit::Normal,
                                                         QString(), &ok);
            return ok ? answer.toLatin1().toStdString() : std::string();
        });
    }
    DlgSerialTerminal* terminal = g_SerialTerminal;
    term_attach(
        terminal, [terminal](const QString& paragraph) { terminal->ui->Term->appendPlainText(paragraph); },
        [terminal] { terminal->ui->Term->clear(); });
    terminal->setModal(true);
    terminal->show();
    // The keys go to the command box, its line selected: typing replaces the
    // preset, which Enter would otherwise send through the default button.
    terminal->ui->edCommand->setFocus(Qt::OtherFocusReason);
    terminal->ui->edCommand->lineEdit()->selectAll();
    // Shown again after a click on Close, the dialog first gives Close the
    // focus and so the default place; Send takes it back, or Enter would close.
    terminal->ui->BtSend->setDefault(true);
    g_SerialTerminalOpen = true;
}

void DlgSerialTerminal::on_BtSend_clicked()
{
    const QString typed = ui->edCommand->currentText();
    ui->Term->appendPlainText(QStringLiteral("[ME] ") + typed);
    console_send_line(typed.toLatin1().toStdString());
}

void DlgSerialTerminal::on_btClose_clicked()
{
    close();
    g_SerialTerminalOpen = false;
    // From now on console output goes to the trace.
    term_detach();
}

void DlgSerialTerminal::on_btFileUpload_clicked()
{
    FParamFreeFile::Show();
}

void DlgSerialTerminal::on_btReadSerial_clicked()
{
    console_read_serial();
}
