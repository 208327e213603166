/*
 * Keeps one login dialog for the whole run, created on the first Show. Both the sign-in button and
 * closing the window go through SignIn, which stores the two texts and tells the main window.
 */
#include "mainwindow/DlgLogin.h"

#include "mainwindow/LoginSettings.h"
#include "mainwindow/MainWindow.h"

#include "ui_DlgLogin.h"

#include <QCloseEvent>

DlgLogin* g_DlgLogin = nullptr;

DlgLogin::DlgLogin()
    : QDialog(nullptr)
    , ui(new Ui::DlgLogin)
{
    ui->setupUi(this);
}

DlgLogin::~DlgLogin()
{
    delete ui;
}

void DlgLogin::Show()
{
    if (!g_DlgLogin)
        g_DlgLogin = new DlgLogin();
    g_DlgLogin->ui->edName->setText(LoginSettings::Name());
    g_DlgLogin->ui->edEmail->setText(LoginSettings::Email());
    g_DlgLogin->setModal(true);
    g_DlgLogin->show();
}

void DlgLogin::SignIn()
{
    LoginSettings::Store(ui->edName->text(), ui->edEmail->text());
    if (g_MainWindow)
        g_MainWindow->LoginUpdated();
}

void DlgLogin::on_btSignIn_clicked()
{
    SignIn();
    // hide(), not close(): a close would sign in a second time.
    hide();
}

// The close is accepted first, then whatever the fields hold at that moment is stored.
void DlgLogin::closeEvent(QCloseEvent* event)
{
    event->accept();
    SignIn();
}
