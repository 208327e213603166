/*
 * Shared work of the mode forms: widgets are found by object name, filled from a ModeFormFlow's
 * texts, read back as writes, built into a configuration, and then programmed or previewed. The
 * flow holds the form definition, and FillFields and FieldTexts walk its field list in the same
 * order, so text i always belongs to field i. LoadTemplates must run before Launch or Present,
 * because both ways of filling the fields read the flow's texts. The slot-table helpers map table
 * column c to ParamMgt::WorkAcqConf[c].
 */
#include "programming/FParamForm.h"

#include "core/MessageBoxSeam.h"
#include "core/ScreenFit.h"
#include "instrument/ParamMgt.h"
#include "programming/DlgAcqParamViewer.h"
#include "programming/DlgParamViewer.h"
#include "project/ParamMgtProgramSensor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>

FParamForm::FParamForm(const ModeFormDef& def)
    : QDialog(nullptr)
    , flow(def)
{
}

// Each button is optional: a form whose generated UI lacks one gets no connection for it. Each
// call makes a new set of connections, so it belongs after setupUi, once.
void FParamForm::ConnectButtons()
{
    if (auto* cancel = findChild<QAbstractButton*>(QStringLiteral("btcancel")))
        connect(cancel, &QAbstractButton::clicked, this, &QWidget::close);
    if (auto* defaults = findChild<QAbstractButton*>(QStringLiteral("btLoadDefault")))
        connect(defaults, &QAbstractButton::clicked, this, [this] { LoadDefaultsClicked(); });
    for (const char* name : { "btProgSensor", "btHWPreview", "btACQPreview" }) {
        // The button is captured so that ProgramOrPreview can tell the three actions apart by its
        // object name.
        if (auto* button = findChild<QAbstractButton*>(QLatin1String(name)))
            connect(button, &QAbstractButton::clicked, this, [this, button] { ProgramClicked(button); });
    }
}

void FParamForm::LoadDefaultsClicked()
{
    LoadDefaults();
}

void FParamForm::ProgramClicked(QObject* button)
{
    ProgramOrPreview(button);
}

void FParamForm::Launch()
{
    flow.LoadTemplates();
    // Launch's defaults are the working sets alone; the forms with slot tables call Present
    // themselves, with their own defaults and their own loop.
    Present([this] { LoadDefaults(); }, false);
}

void FParamForm::Present(const std::function<void()>& loadDefaults, bool ownLoop)
{
    // When the configuration is already in this form's mode, the operator sees what is there;
    // otherwise the given defaults fill the fields.
    if (flow.InOwnMode())
        FillFields(flow.CurrentTexts());
    else
        loadDefaults();
    setModal(true);
    if (ownLoop)
        exec();
    else
        show();
}

void FParamForm::LoadDefaults()
{
    FillFields(flow.DefaultTexts());
}

void FParamForm::FillFields(const std::vector<std::string>& texts)
{
    const auto& fields = flow.Def().fields;
    // The loop stops at the shorter of the two lists, so missing texts leave the remaining widgets
    // untouched.
    for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) {
        const QString name = QLatin1String(fields[i].widget);
        // A check box takes its state from the text through the field's Ticks; a field whose
        // widget is not found is skipped without a message.
        if (fields[i].checkBox) {
            if (auto* box = findChild<QCheckBox*>(name))
                box->setChecked(fields[i].Ticks(texts[i]));
        } else if (auto* edit = findChild<QLineEdit*>(name)) {
            edit->setText(QString::fromStdString(texts[i]));
        }
    }
}

std::vector<std::string> FParamForm::FieldTexts() const
{
    std::vector<std::string> texts;
    for (const ModeFormDef::Field& f : flow.Def().fields) {
        const QString name = QLatin1String(f.widget);
        if (f.checkBox) {
            const auto* box = findChild<QCheckBox*>(name);
            // A missing check box counts as unticked and a missing line edit as an empty text, so
            // the result always has one text per field.
            texts.push_back(f.TextFor(box && box->isChecked()));
        } else {
            const auto* edit = findChild<QLineEdit*>(name);
            texts.push_back(edit ? edit->text().toUtf8().toStdString() : std::string());
        }
    }
    return texts;
}

void FParamForm::ProgramOrPreview(QObject* sender, const std::vector<ModeFormFlow::Write>& extraWrites,
                                  const std::function<void()>& beforeProgram)
{
    // The field writes come first and the extra writes after them, so a table cell that names the
    // same parameter comes later in the list.
    std::vector<ModeFormFlow::Write> writes = flow.FieldWrites(FieldTexts());
    writes.insert(writes.end(), extraWrites.begin(), extraWrites.end());
    const QStringList refused = ModeFormFlow::BuildConfiguration(writes);
    // Any refused value stops here, with all the refusals in one box; nothing is programmed or
    // previewed.
    if (!refused.isEmpty()) {
        MessageBoxSeam::Warning(this, QStringLiteral("Invalid values"), refused.join(QLatin1Char('\n')));
        return;
    }
    const QString button = sender ? sender->objectName() : QString();
    if (button == QLatin1String("btProgSensor")) {
        if (beforeProgram)
            beforeProgram();
        // The form closes only when programming reports success; otherwise it stays open with the
        // operator's values.
        if (ParamMgt::ProgramSensor())
            close();
    } else if (button == QLatin1String("btHWPreview")) {
        DlgParamViewer::Show(QStringLiteral("Hardware parameter preview"), &ParamMgt::SensorHwConf);
    } else if (button == QLatin1String("btACQPreview")) {
        DlgAcqParamViewer::Show(QStringLiteral("Acquisition parameter preview"), &ParamMgt::SensorAcqConf);
    }
}

void FParamForm::FillSlotTable(QTableWidget* table, const std::vector<const char*>& params, int column)
{
    for (int c = 0; c < table->columnCount(); ++c) {
        // A column beyond the working slots reads an empty set, so its header and cells come from
        // an empty list instead of indexing past the vector.
        param_list_t* slot = std::size_t(c) < ParamMgt::WorkAcqConf.size() ? &ParamMgt::WorkAcqConf[std::size_t(c)]
                                                                           : nullptr;
        param_list_t none;
        if (!slot)
            slot = &none;
        table->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromStdString(GetConfigurationName(slot))));
        // Never narrower than the slot's name.
        table->setColumnWidth(c, std::max(80, table->horizontalHeader()->sectionSizeHint(c)));
        // Headers are rewritten for every column even when one column is chosen:
        // FillSlotTable(table, params, 3) renames every column but rebuilds only column 3's cells.
        if (column != -1 && column != c)
            continue;
        for (int r = 0; r < int(params.size()); ++r) {
            auto* item = new QTableWidgetItem(QString::fromStdString(GetParamAsText(slot, params[std::size_t(r)])));
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c, item);
        }
    }
    // Each row as high as its name, some of which take two lines.
    table->resizeRowsToContents();
}

void FParamForm::MakeRoomForSlotTable()
{
    // The style sheet's fonts count in the heights.
    ensurePolished();
    // The height only grows: a form already taller than its contents keeps its height, and
    // ScreenFit then fits the form to the screen.
    resize(width(), std::max(height(), heightForWidth(width())));
    ScreenFit::Fit(this);
}

std::vector<ModeFormFlow::Write> FParamForm::SlotTableWrites(const QTableWidget* table,
                                                             const std::vector<const char*>& params)
{
    std::vector<ModeFormFlow::Write> writes;
    for (int c = 0; c < table->columnCount(); ++c) {
        for (int r = 0; r < int(params.size()); ++r) {
            const QTableWidgetItem* item = table->item(r, c);
            // An empty or missing cell becomes an empty text. Writes go column by column: with
            // seven rows, cell (row 2, column 1) is write 9, into slot 1.
            writes.push_back({ c, params[std::size_t(r)], item ? item->text().toUtf8().toStdString() : std::string() });
        }
    }
    return writes;
}
