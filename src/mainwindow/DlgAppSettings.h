#pragma once

#include <QDialog>

namespace Ui {
class DlgAppSettings;
}

// Edits the serial port, its speed, the serial monitor at start and the
// local address of the Ethernet transfers. Saving reopens the serial port.
class DlgAppSettings : public QDialog {
    Q_OBJECT
public:
    // Creates the dialog on first use, loads the settings into it and shows
    // it modal without waiting.
    static void Show();
    ~DlgAppSettings() override;

private slots:
    void on_btsavemetadata_clicked();
    void on_btcancel_clicked();

private:
    DlgAppSettings();

    Ui::DlgAppSettings* ui;
};

extern DlgAppSettings* g_DlgAppSettings;
