/*
 * In the TIME form, the project's time program decides the table's columns: one per distinct
 * configuration name, in sorted order, each loaded into the working slot of the same index. The
 * shared s_Timetable is reloaded at each Show, edited through the timetable viewer, and sent
 * before the configuration when programming. Each path that uses a time program runs CheckNames
 * first, so refused names stop there with a Critical box.
 */
#include "programming/FParamTime.h"

#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrDispatcher.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "programming/DlgTimetableViewer.h"
#include "programming/TimeModeSlots.h"
#include "programming/TimetableNames.h"

#include "ui_FParamTime.h"

#include <algorithm>

namespace {
const std::vector<const char*> kRows = { "Acquisition_frequency", "Frames_per_bloc", "Result_sending", "Save_images",
                                         "Interval_for_measuring_background_noise" };

void TimetableError(QWidget* parent, const QString& text)
{
    MessageBoxSeam::Critical(parent, QStringLiteral("Timetable Error"), text);
}
}

timetable_t FParamTime::s_Timetable;
FParamTime* FParamTime::s_Instance = nullptr;

FParamTime::FParamTime()
    : FParamForm(ModeFormDef::Time())
    , ui(new Ui::FParamTime)
{
    ui->setupUi(this);
    ConnectButtons();
}

FParamTime::~FParamTime()
{
    delete ui;
}

bool FParamTime::CheckNames(const timetable_t& timetable)
{
    const std::vector<std::string> names = TimetableNames::Distinct(timetable);
    for (const std::string& name : names) {
        // rfind at position 0 tests the prefix: "ACQ_TIME_A" passes, while "ACQ_SUP1" stops the
        // whole check.
        if (name.rfind("ACQ_TIME", 0) != 0) {
            TimetableError(this, QStringLiteral("All ACQ name must start by ACQ_TIME"));
            return false;
        }
        if (!TimetableNames::Valid(name)) {
            TimetableError(this, TimetableNames::InvalidText(name));
            return false;
        }
    }
    // The count is checked only after every name, so a bad name is reported ahead of too many
    // names.
    if (names.size() > TimetableNames::kMaxNames) {
        TimetableError(this, TimetableNames::TooManyText(names.size()));
        return false;
    }
    return true;
}

void FParamTime::ShowTimetable()
{
    // The header line directly followed by one line per time program.
    QString text = QString::fromStdString(write_timetable_to_string(&s_Timetable));
    // Two passes collapse runs of up to four line breaks into one: three become two after the
    // first pass and one after the second.
    for (int i = 0; i < 2; ++i)
        text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    ui->edTimetable->setPlainText(text);
}

void FParamTime::Show()
{
    if (!s_Instance)
        s_Instance = new FParamTime();
    FParamTime* form = s_Instance;
    form->flow.LoadTemplates();
    ParamMgt::LoadProjectTimetable(&s_Timetable);
    form->ShowTimetable();
    // Refused names end Show before the table is built; the time program text is already set, but
    // the form is not presented.
    if (!form->CheckNames(s_Timetable))
        return;
    std::vector<std::string> names = TimetableNames::Distinct(s_Timetable);
    // The names are sorted so that column k and working slot k hold the k-th name; for example,
    // ACQ_TIME_B and ACQ_TIME_A put ACQ_TIME_A in column 0.
    std::sort(names.begin(), names.end());
    form->ui->Tbl->setColumnCount(int(names.size()));
    // Because CheckNames passed, k stays below TimetableNames::kMaxNames.
    for (std::size_t k = 0; k < names.size(); ++k)
        form->LoadAcqConf(QString::fromStdString(names[k]), &ParamMgt::WorkAcqConf[k]);
    form->FillTable(-1);
    form->MakeRoomForSlotTable();
    form->Present([form] { form->LoadDefaultsClicked(); }, true);
}

void FParamTime::LoadAcqConf(const QString& name, param_list_t* slot)
{
    TimeModeSlots::LoadAcqConf(name.toStdString(), slot, ParamMgt::OpenProjectPath());
}

void FParamTime::FillTable(int column)
{
    FillSlotTable(ui->Tbl, kRows, column);
}

void FParamTime::LoadDefaultsClicked()
{
    LoadDefaults();
    // Each column reloads by the name its slot already carries, so the columns keep their names
    // and order.
    for (int c = 0; c < ui->Tbl->columnCount(); ++c) {
        param_list_t* slot = &ParamMgt::WorkAcqConf[std::size_t(c)];
        LoadAcqConf(QString::fromStdString(GetConfigurationName(slot)), slot);
    }
    FillTable(-1);
}

void FParamTime::on_btEditTimetable_clicked()
{
    DlgTimetableViewer::Show(QStringLiteral("TIME Mode Timetable edition"), &s_Timetable, true);
    const timetable_t edited = DlgTimetableViewer::s_Result;
    // An empty result from the editor leaves the table, the slots and the time program unchanged.
    if (edited.empty())
        return;
    if (!CheckNames(edited))
        return;
    // Loaded aside: a load that fails leaves the table, the slots and the
    // time program as they were.
    const TimeModeSlots::Edit edit = TimeModeSlots::PlanEdit(ParamMgt::WorkAcqConf, ui->Tbl->columnCount(),
                                                             s_Timetable, edited, ParamMgt::OpenProjectPath());
    // Columns are removed, the slot list is replaced, and only then are new columns inserted, so
    // that FillTable(c) reads the edited slots.
    for (int c : edit.removedColumns)
        ui->Tbl->removeColumn(c);
    copy_acqconf_slots(&edit.slotList, &ParamMgt::WorkAcqConf);
    for (int c : edit.addedColumns) {
        ui->Tbl->insertColumn(c);
        FillTable(c);
    }
    for (const std::string& line : edit.traces)
        PelTraceMgrChannel::Default()->GetDispatcher()->Trace(PelTraceMgrLevel::Debug, QStringLiteral("ParamTIME"),
                                                              QString::fromStdString(line));
    // The edit is kept only after the slots and the table have changed, and it is then shown in
    // the text box.
    s_Timetable = edited;
    ShowTimetable();
}

void FParamTime::ProgramClicked(QObject* button)
{
    // An empty time program is refused here, before any field is read.
    if (s_Timetable.empty()) {
        TimetableError(this, QStringLiteral("A Time table with at least one record is required on the project "
                                            "config/timetable.txt file"));
        return;
    }
    if (!CheckNames(s_Timetable))
        return;
    // This runs only for programming, not for the previews: the time program goes out and becomes
    // the recorded sensor time program.
    ProgramOrPreview(button, SlotTableWrites(ui->Tbl, kRows), [] {
        program_timetable(&s_Timetable);
        ParamMgt::SensorTimetable = s_Timetable;
    });
}
