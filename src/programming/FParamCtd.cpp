#include "programming/FParamCtd.h"

#include "ui_FParamCtd.h"

FParamCtd* FParamCtd::s_Instance = nullptr;

FParamCtd::FParamCtd()
    : FParamForm(ModeFormDef::Ctd())
    , ui(new Ui::FParamCtd)
{
    ui->setupUi(this);
    ConnectPreviews();
}

FParamCtd::~FParamCtd()
{
    delete ui;
}

void FParamCtd::Show()
{
    if (!s_Instance)
        s_Instance = new FParamCtd();
    s_Instance->Launch();
}

void FParamCtd::on_btLoadDefault_clicked()
{
    LoadDefaults();
}

void FParamCtd::on_btProgSensor_clicked()
{
    ProgramOrPreview(sender());
}

void FParamCtd::on_btcancel_clicked()
{
    close();
}
