/*
 * The free-file dialog has three parts (hardware, acquisition and time program). Each part reads
 * the operator's file into the working sets, then either previews the result or sends it to the
 * instrument. The Preview and Upload buttons of a part share one slot, which tells them apart by
 * sender(). A failure at any step is reported in a box and stops that part before anything is
 * sent. The single instance keeps its text fields between openings.
 */
#include "programming/FParamFreeFile.h"

#include "core/MessageBoxSeam.h"
#include "instrument/ParamMgt.h"
#include "programming/DlgAcqParamViewer.h"
#include "programming/DlgParamViewer.h"
#include "programming/FreeUpload.h"

#include "ui_FParamFreeFile.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <stdexcept>

FParamFreeFile* FParamFreeFile::s_Instance = nullptr;

FParamFreeFile::FParamFreeFile()
    : QDialog(nullptr)
    , ui(new Ui::FParamFreeFile)
{
    ui->setupUi(this);
    // The previews are wired here to the upload slots by hand; the upload buttons reach the same
    // slots through their on_..._clicked names, by the auto-connection that setupUi makes.
    connect(ui->btHWPreview, &QPushButton::clicked, this, &FParamFreeFile::on_btUploadHW_clicked);
    connect(ui->btACQPreview, &QPushButton::clicked, this, &FParamFreeFile::on_btUploadACQ_clicked);
    connect(ui->btTimeTablePreview, &QPushButton::clicked, this, &FParamFreeFile::on_btUploadTimeTable_clicked);
}

FParamFreeFile::~FParamFreeFile()
{
    delete ui;
}

void FParamFreeFile::Show()
{
    if (!s_Instance)
        s_Instance = new FParamFreeFile();
    s_Instance->setModal(true);
    s_Instance->show();
}

void FParamFreeFile::on_btcancel_clicked()
{
    close();
}

void FParamFreeFile::ChooseFile(QLineEdit* field, const QString& title)
{
    const QString current = field->text();
    // An empty field starts the dialog in its default folder; otherwise it starts in the folder of
    // the current path.
    const QString file = QFileDialog::getOpenFileName(this, title, current.isEmpty() ? QString() : QFileInfo(current).path(),
                                                      QStringLiteral("*.txt"));
    // Cancelling returns an empty name, which leaves the field as it was.
    if (!file.isEmpty())
        field->setText(file);
}

void FParamFreeFile::on_btHWFile_clicked()
{
    ChooseFile(ui->edHWFile, QStringLiteral("Select HW File"));
}

void FParamFreeFile::on_btTimeTableFile_clicked()
{
    ChooseFile(ui->edTimeTableFile, QStringLiteral("Select TimeTable File"));
}

void FParamFreeFile::on_btACQFile_clicked()
{
    // Only the first listed file decides the starting folder.
    const QString first = ui->edACQFile->toPlainText().section(QLatin1Char('\n'), 0, 0).trimmed();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Select ACQ File"), first.isEmpty() ? QString() : QFileInfo(first).path(),
        QStringLiteral("*.txt"));
    if (!files.isEmpty())
        ui->edACQFile->setPlainText(files.join(QLatin1Char('\n')));
}

void FParamFreeFile::on_btUploadHW_clicked()
{
    // Upload and Preview share this slot, and only the upload button goes on to send.
    const bool upload = sender() == ui->btUploadHW;
    QString reason;
    // In the form's own box, naming the file; the instrument is not asked.
    if (!FreeUpload::LoadHardware(ui->edHWFile->text(), &reason)) {
        MessageBoxSeam::Warning(this, QStringLiteral("HW Parameter programming error"),
                                reason + QStringLiteral(" Nothing was sent."));
        return;
    }
    param_list_t instrument;
    // The instrument is read even for a preview, so the preview shows the instrument's kept values
    // in place of the file's; a failed read leaves the set empty and nothing is kept.
    const bool read = FreeUpload::ReadInstrumentHardware(&instrument, &reason);
    // This is computed before the merge, because the read matters only when at least one group is
    // kept from the instrument. With both boxes ticked, copyGroup is false and a failed read does
    // not stop the upload.
    const bool copyGroup = !ui->cbOverideSN->isChecked() || !ui->cbOverideSettings->isChecked();
    FreeUpload::KeepInstrumentValues(&instrument, ui->cbOverideSN->isChecked(), ui->cbOverideSettings->isChecked());
    // The preview shows WorkHwConf as loaded and merged; nothing is sent.
    if (!upload) {
        DlgParamViewer::Show(QStringLiteral("Hardware parameter preview"), &ParamMgt::WorkHwConf);
        return;
    }
    // Never the file's serial numbers or settings in place of the instrument's unknown ones.
    if (copyGroup && !read) {
        MessageBoxSeam::Warning(this, QStringLiteral("HW Parameter programming error"), reason);
        return;
    }
    try {
        // A std::runtime_error from sending, including the busy-instrument one, is shown in the
        // warning box.
        FreeUpload::SendHardware();
        MessageBoxSeam::Information(this, QStringLiteral("Update done"), QStringLiteral("HW Parameter updated"));
    } catch (const std::runtime_error& e) {
        MessageBoxSeam::Warning(this, QStringLiteral("HW Parameter programming error"), QString::fromUtf8(e.what()));
    }
}

void FParamFreeFile::on_btUploadACQ_clicked()
{
    const bool upload = sender() == ui->btUploadACQ;
    QStringList files;
    QString reason;
    // An empty list, or more files than slots, stops here before any file is read.
    if (!FreeUpload::AcquisitionFiles(ui->edACQFile->toPlainText(), &files, &reason)) {
        MessageBoxSeam::Warning(this, QStringLiteral("ACQ programming error"), reason);
        return;
    }
    // A file that cannot be loaded stops the load; the slots before it are already filled in
    // WorkAcqConf, but nothing is sent.
    if (!FreeUpload::LoadAcquisition(files, &reason)) {
        MessageBoxSeam::Warning(this, QStringLiteral("ACQ programming error"), reason + QStringLiteral(" Nothing was sent."));
        return;
    }
    if (!upload) {
        // The preview shows every working slot, including those that blank lines left out.
        DlgAcqParamViewer::Show(QStringLiteral("Acquisition parameter preview"), &ParamMgt::WorkAcqConf);
        return;
    }
    try {
        FreeUpload::SendAcquisition();
        MessageBoxSeam::Information(this, QStringLiteral("Update done"), QStringLiteral("ACQ Parameter updated"));
    } catch (const std::runtime_error& e) {
        MessageBoxSeam::Warning(this, QStringLiteral("ACQ programming error"), QString::fromUtf8(e.what()));
    }
}

void FParamFreeFile::on_btUploadTimeTable_clicked()
{
    const bool upload = sender() == ui->btUploadTimeTable;
    const QString path = ui->edTimeTableFile->text();
    timetable_t timetable;
    QStringList rejected;
    // A blank or whitespace-only path is refused here, before any file access.
    if (path.trimmed().isEmpty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("TimeTable programming error"),
            QStringLiteral("No time program file chosen: choose one with \"...\" next to \"Time Table\". Nothing was sent."));
        return;
    }
    // encodeName gives the path in the local file-system encoding for the std::string reader.
    if (!FreeUpload::ReadTimetable(QFile::encodeName(path).toStdString(), &timetable, &rejected)) {
        MessageBoxSeam::Warning(this, QStringLiteral("TimeTable programming error"),
            QStringLiteral("Unable to read the time program file %1. Nothing was sent.").arg(path));
        return;
    }
    // Never a part of the file reported as the whole of it.
    if (!rejected.isEmpty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("TimeTable programming error"),
            QStringLiteral("These lines of %1 are not valid time programs, so nothing was sent:\n%2")
                .arg(path, rejected.join(QLatin1Char('\n'))));
        return;
    }
    // The preview shows the time program as the text it is written as.
    if (!upload) {
        MessageBoxSeam::Information(this, QStringLiteral("TimeTable"),
            QString::fromStdString(write_timetable_to_string(&timetable)));
        return;
    }
    try {
        // A std::runtime_error from sending is shown in the warning below; other exceptions are
        // not caught here.
        program_timetable(&timetable);
        MessageBoxSeam::Information(this, QStringLiteral("Update done"), QStringLiteral("TimeTable updated"));
    } catch (const std::runtime_error& e) {
        MessageBoxSeam::Warning(this, QStringLiteral("TimeTable programming error"), QString::fromUtf8(e.what()));
    }
}
