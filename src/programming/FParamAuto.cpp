#include "programming/FParamAuto.h"

#include "ui_FParamAuto.h"

FParamAuto* FParamAuto::s_Instance = nullptr;

FParamAuto::FParamAuto()
    : FParamForm(ModeFormDef::Auto())
    , ui(new Ui::FParamAuto)
{
    ui->setupUi(this);
    ConnectPreviews();
}

FParamAuto::~FParamAuto()
{
    delete ui;
}

void FParamAuto::Show()
{
    if (!s_Instance)
        s_Instance = new FParamAuto();
    s_Instance->Launch();
}

void FParamAuto::on_btLoadDefault_clicked()
{
    LoadDefaults();
}

void FParamAuto::on_btProgSensor_clicked()
{
    ProgramOrPreview(sender());
}

void FParamAuto::on_btcancel_clicked()
{
    close();
}
