#pragma once

#include <QDialog>

namespace Ui {
class dlgeditprojet;
}

// Creates a project folder (create mode) or edits the cruise information of
// the open project. The checks and the folder work are ProjectCreation's.
class dlgeditprojet : public QDialog {
    Q_OBJECT
public:
    // Shows the one dialog, modal, without waiting; in edit mode with no
    // project open only a warning is shown.
    static void Show(bool create);
    ~dlgeditprojet() override;

    // The create-mode checks, each refusal shown in a box.
    bool CheckFolder(bool showSuccess);

    bool createMode = false;

private slots:
    void on_btsavemetadata_clicked();
    void on_btcancel_clicked();
    void on_btcheckfolder_clicked();
    void on_btSelectFolder_clicked();
    void on_edsn_textChanged(const QString& text);

private:
    dlgeditprojet();
    void Fill(bool create);
    bool CreateProject();
    // The parent folder field joined with the folder name field.
    QString NewFolderPath() const;

    Ui::dlgeditprojet* ui;
};
