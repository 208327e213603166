/*
 * A single dialog, created on the first Show and then reused, either creates a project folder or
 * edits the open project's cruise information. Fill sets the mode and loads the fields. In create
 * mode, every edit of the serial number, year or cruise rebuilds the folder name. Saving first
 * asks whether to continue when a contact field is empty, then validates the date. When creating,
 * it next makes and loads the project. Finally it writes every cruise field to the open project.
 * g_CruiseInfoFields ties each stored key to its line edit and is used both to fill and to save.
 */
#include "project/dlgeditprojet.h"

#include "core/MessageBoxSeam.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgtProgramming.h"
#include "project/Project.h"
#include "project/ProjectCreation.h"
#include "project/ProjectFolderInfo.h"

#include "ui_dlgeditprojet.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpressionValidator>
#include <QSettings>

namespace {
dlgeditprojet* g_DlgEditProjet = nullptr;
// Cruise information key -> the line edit that shows it, in key order.
QMap<QString, QLineEdit*> g_CruiseInfoFields;

// Empty when no project is open, so the parent folder field starts blank and the folder chooser
// opens at its default.
QString parentOfOpenProject()
{
    return g_Project && !g_Project->path.isEmpty() ? QFileInfo(g_Project->path).absolutePath() : QString();
}
}

dlgeditprojet::dlgeditprojet()
    : QDialog(nullptr)
    , ui(new Ui::dlgeditprojet)
{
    ui->setupUi(this);
    // Letters, digits and "_" only: these three fields make the folder name.
    auto* word = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\w*")), this);
    ui->edsn->setValidator(word);
    ui->edyear->setValidator(word);
    ui->edcruise->setValidator(word);
    // The map points at this one dialog's widgets; since only one dialog is ever created, the
    // pointers stay valid.
    g_CruiseInfoFields = {
        { QStringLiteral("op_name"), ui->edopname },   { QStringLiteral("op_email"), ui->edopemail },
        { QStringLiteral("cs_name"), ui->edcsname },   { QStringLiteral("cs_email"), ui->edcsemail },
        { QStringLiteral("do_name"), ui->eddoname },   { QStringLiteral("do_email"), ui->eddoemail },
        { QStringLiteral("gen_info"), ui->edgeninfo }, { QStringLiteral("description"), ui->eddescription },
        { QStringLiteral("acron"), ui->edcruise },     { QStringLiteral("year"), ui->edyear },
        { QStringLiteral("sn"), ui->edsn },
    };
    // The year and cruise fields share the serial number's slot, so a change to any of the three
    // rebuilds the folder name.
    connect(ui->edyear, &QLineEdit::textChanged, this, &dlgeditprojet::on_edsn_textChanged);
    connect(ui->edcruise, &QLineEdit::textChanged, this, &dlgeditprojet::on_edsn_textChanged);
}

dlgeditprojet::~dlgeditprojet()
{
    delete ui;
}

void dlgeditprojet::Show(bool create)
{
    // Editing needs an open project; creating goes ahead without one.
    if (!create && (!g_Project || g_Project->path.isEmpty())) {
        MessageBoxSeam::Warning(nullptr, QStringLiteral("No project "), QStringLiteral("No project open"));
        return;
    }
    if (!g_DlgEditProjet)
        g_DlgEditProjet = new dlgeditprojet();
    g_DlgEditProjet->Fill(create);
    g_DlgEditProjet->setModal(true);
    g_DlgEditProjet->show();
}

void dlgeditprojet::Fill(bool create)
{
    createMode = create;
    ui->edparentfolder->setReadOnly(!create);
    ui->btSelectFolder->setVisible(create);
    ui->lblZem6Only->setVisible(create);
    ui->btsavemetadata->setText(create ? QStringLiteral("Create project") : QStringLiteral("Save data"));
    // Reset on every Fill because the create branch may lock the field, and the dialog is reused.
    ui->edsn->setReadOnly(false);
    ui->edparentfolder->setText(parentOfOpenProject());
    if (create) {
        for (QLineEdit* edit : qAsConst(g_CruiseInfoFields))
            edit->clear();
        ui->edsn->setText(QString::fromStdString(InterfaceCamera::SensorSN));
        // When the instrument's serial number is known, the field is locked to it; otherwise the
        // user types one.
        ui->edsn->setReadOnly(!InterfaceCamera::SensorSN.empty());
        return;
    }
    const auto info = g_Project->GetCruiseInfo();
    for (auto it = g_CruiseInfoFields.constBegin(); it != g_CruiseInfoFields.constEnd(); ++it)
        it.value()->setText(info->value(it.key()).toString());
    ui->edfolder->setText(g_Project->folderName);
    const ProjectFolderInfo parts = Project::ParseFolderName(g_Project->folderName);
    // These three lines override the loop above: the stored value is kept, and the part parsed
    // from the folder name is used only when the key is absent.
    ui->edcruise->setText(info->value(QStringLiteral("acron"), parts.cruise).toString());
    ui->edyear->setText(info->value(QStringLiteral("year"), parts.date).toString());
    ui->edsn->setText(info->value(QStringLiteral("sn"), parts.sn).toString());
}

void dlgeditprojet::on_edsn_textChanged(const QString&)
{
    if (createMode)
        ui->edfolder->setText(ProjectFolderInfo::BuildName(ui->edsn->text(), ui->edyear->text(), ui->edcruise->text()));
}

QString dlgeditprojet::NewFolderPath() const
{
    return QDir(ui->edparentfolder->text()).absoluteFilePath(ui->edfolder->text());
}

// A FieldsRequired result only warns, and a refusal shows a critical box. Success is reported only
// when asked for. True means the folder can be created.
bool dlgeditprojet::CheckFolder(bool showSuccess)
{
    const ProjectCreation::FolderCheck check = ProjectCreation::CheckFolder(
        ui->edparentfolder->text(), ui->edsn->text(), ui->edyear->text(), ui->edcruise->text());
    if (check.kind == ProjectCreation::FolderCheck::FieldsRequired) {
        MessageBoxSeam::Warning(this, QStringLiteral("Fields required"), check.text);
        return false;
    }
    MessageBoxSeam::Request box;
    box.parent = this;
    box.title = QStringLiteral("Project creation folder");
    if (check.kind == ProjectCreation::FolderCheck::Refused) {
        box.icon = QMessageBox::Critical;
        box.informativeText = check.text;
        MessageBoxSeam::Ask(box);
        return false;
    }
    if (showSuccess) {
        box.icon = QMessageBox::Question;
        box.informativeText = NewFolderPath() + QStringLiteral("\n\nFolder name OK");
        MessageBoxSeam::Ask(box);
    }
    return true;
}

bool dlgeditprojet::CreateProject()
{
    // Opening the new project identifies the instrument: refused, as every
    // opening is, while a download holds it, before anything is created.
    InstrumentLock instrument(InstrumentLock::Mode::Try);
    if (!instrument) {
        MessageBoxSeam::Warning(this, QStringLiteral("Instrument busy"), InstrumentLock::BusyText());
        return false;
    }
    if (!CheckFolder(false))
        return false;
    QString error;
    if (!ProjectCreation::CreateTree(ui->edparentfolder->text(), ui->edfolder->text(), &error)) {
        MessageBoxSeam::Warning(this, QStringLiteral("Folder creation error"), error);
        return false;
    }
    g_Project->Load(NewFolderPath(), false);
    ParamMgt::ArchiveSensorConfig();
    return true;
}

void dlgeditprojet::on_btsavemetadata_clicked()
{
    bool documented = true;
    // documented stays true only when all six contact fields are filled.
    for (QLineEdit* edit : { ui->edopname, ui->edopemail, ui->edcsname, ui->edcsemail, ui->eddoname, ui->eddoemail })
        documented = documented && !edit->text().isEmpty();
    // Only Yes goes on; No, Cancel or closing the box returns and leaves the dialog open with its
    // input.
    if (!documented
        && MessageBoxSeam::Warning(this, QStringLiteral("Missing data"),
                                QStringLiteral("It is highly recommended to document the fields Operator, Chief "
                                               "scientist and Data owner as they will be requested in the Marelit "
                                               "application.\nDo you want to continue without theses data ?"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)
            != QMessageBox::Yes)
        return;
    const QString dateError = ProjectCreation::DateError(ui->edyear->text());
    if (!dateError.isEmpty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("Date format error"), dateError);
        return;
    }
    // When creation fails, the dialog stays open with its fields as they were.
    if (createMode && !CreateProject())
        return;
    // A refused load leaves no project open: then there is nowhere to write.
    if (!g_Project->path.isEmpty()) {
        QMap<QString, QString> values;
        // All eleven mapped fields are saved, including cruise acronym, year and serial number.
        for (auto it = g_CruiseInfoFields.constBegin(); it != g_CruiseInfoFields.constEnd(); ++it)
            values.insert(it.key(), it.value()->text());
        QString error;
        if (!g_Project->SaveCruiseInfo(values, &error)) {
            MessageBoxSeam::Warning(this, QStringLiteral("Cruise information"), error);
            return;
        }
    }
    close();
}

void dlgeditprojet::on_btcancel_clicked()
{
    close();
}

void dlgeditprojet::on_btcheckfolder_clicked()
{
    CheckFolder(true);
}

void dlgeditprojet::on_btSelectFolder_clicked()
{
    // Cancelling the chooser returns an empty string, which clears the parent folder field.
    ui->edparentfolder->setText(QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select Output Folder"), parentOfOpenProject(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog));
}
