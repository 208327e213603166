#pragma once

#include <QDialog>

namespace Ui {
class DlgSerialTerminal;
}

// The console terminal: the operator types a line for the instrument (a raw
// command, sent unchanged) or for the console shell, and reads what comes
// back. One instance for the run, made by the first Show; it keeps its text
// across closing and reopening. The logic lives in console/shell.
class DlgSerialTerminal : public QDialog {
    Q_OBJECT
public:
    // Opens the terminal (modal, without a local event loop), creating it
    // and the shell's command table at the first call.
    static void Show();

    explicit DlgSerialTerminal(QWidget* parent);
    ~DlgSerialTerminal() override;

private slots:
    void on_BtSend_clicked();
    void on_btClose_clicked();
    void on_btFileUpload_clicked();
    void on_btReadSerial_clicked();

private:
    Ui::DlgSerialTerminal* ui;
};

// The terminal, null until first shown; and whether console output goes to
// it (set by Show, cleared by its Close button only).
extern DlgSerialTerminal* g_SerialTerminal;
extern bool g_SerialTerminalOpen;
