/*
 * The supervised form has fields from the mode definition plus a table with one column per
 * acquisition slot and one row per kRows parameter. Show reloads the templates and the project's
 * slots at each opening, then runs the form in its own loop. Programming clears the time program
 * before the configuration goes out.
 */
#include "programming/FParamSupervised.h"

#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "programming/SupervisedSlots.h"

#include "ui_FParamSupervised.h"

namespace {
// This order is both the table's row order and the order of each slot's writes.
const std::vector<const char*> kRows = { "PT_mode", "Acquisition_frequency", "Frames_per_bloc", "Blocs_per_PT",
                                         "Result_sending", "Save_images",
                                         "Interval_for_measuring_background_noise" };
}

FParamSupervised* FParamSupervised::s_Instance = nullptr;

FParamSupervised::FParamSupervised()
    : FParamForm(ModeFormDef::Supervised())
    , ui(new Ui::FParamSupervised)
{
    ui->setupUi(this);
    ConnectButtons();
}

FParamSupervised::~FParamSupervised()
{
    delete ui;
}

void FParamSupervised::Show()
{
    if (!s_Instance)
        s_Instance = new FParamSupervised();
    FParamSupervised* form = s_Instance;
    form->flow.LoadTemplates();
    // There is one column per acquisition slot, fixed by ParamMgt::kAcqSlotCount.
    form->ui->Tbl->setColumnCount(int(ParamMgt::kAcqSlotCount));
    form->LoadProjectAcqConfs();
    form->FillTable(-1);
    form->MakeRoomForSlotTable();
    form->Present([form] { form->LoadDefaultsClicked(); }, true);
}

void FParamSupervised::LoadProjectAcqConfs()
{
    SupervisedSlots::Load(ParamMgt::OpenProjectPath());
}

void FParamSupervised::FillTable(int column)
{
    FillSlotTable(ui->Tbl, kRows, column);
}

void FParamSupervised::LoadDefaultsClicked()
{
    // The fields are reset first and the slots are then reloaded from the project, so any table
    // edits are discarded.
    LoadDefaults();
    LoadProjectAcqConfs();
    FillTable(-1);
}

void FParamSupervised::ProgramClicked(QObject* button)
{
    // An empty time program: "$TIMEPROGinit;" alone clears the instrument's.
    ProgramOrPreview(button, SlotTableWrites(ui->Tbl, kRows), [] {
        const timetable_t none;
        program_timetable(&none);
        ParamMgt::SensorTimetable.clear();
    });
}
