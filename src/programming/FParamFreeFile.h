#pragma once

#include <QDialog>
#include <QMessageBox>

class QLineEdit;

namespace Ui {
class FParamFreeFile;
}

// "Free file transfert": uploads a hardware file, a list of acquisition
// files and a time program file of the operator's choice, each part with
// its own Upload and Preview. The instrument's serial numbers and settings
// are kept unless the operator overrides them.
class FParamFreeFile : public QDialog {
    Q_OBJECT
public:
    // Creates the form once and shows it modal without waiting; it keeps the
    // paths and boxes the operator left.
    static void Show();
    ~FParamFreeFile() override;

    static FParamFreeFile* s_Instance;

private slots:
    void on_btHWFile_clicked();
    void on_btcancel_clicked();
    void on_btUploadHW_clicked();
    void on_btACQFile_clicked();
    void on_btUploadACQ_clicked();
    void on_btTimeTableFile_clicked();
    void on_btUploadTimeTable_clicked();

private:
    FParamFreeFile();
    // An open-file dialog starting in the field's folder; a choice replaces the field.
    void ChooseFile(QLineEdit* field, const QString& title);
    Ui::FParamFreeFile* ui;
};
