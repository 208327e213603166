/*
 * The CTD form is created on the first Show and then reused; each Show reloads the templates and
 * refills the fields through Launch.
 */
#include "programming/FParamCtd.h"

#include "ui_FParamCtd.h"

FParamCtd* FParamCtd::s_Instance = nullptr;

FParamCtd::FParamCtd()
    : FParamForm(ModeFormDef::Ctd())
    , ui(new Ui::FParamCtd)
{
    ui->setupUi(this);
    ConnectButtons();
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
