#pragma once

#include <QDialog>

namespace Ui {
class DlgLogin;
}

// Asks for the operator's name and e-mail address. There is no password:
// signing in stores the two texts; closing the window signs in as well.
class DlgLogin : public QDialog {
    Q_OBJECT
public:
    // Creates the dialog on first use, refills it from the settings and shows
    // it modal without waiting.
    static void Show();
    ~DlgLogin() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_btSignIn_clicked();

private:
    DlgLogin();
    void SignIn();

    Ui::DlgLogin* ui;
};

extern DlgLogin* g_DlgLogin;
