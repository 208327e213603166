/*
 * Builds the one AUTO-mode form on the first Show, calling ConnectButtons once setupUi has built
 * the widgets, and relaunches it on every call.
 */
#include "programming/FParamAuto.h"

#include "ui_FParamAuto.h"

FParamAuto* FParamAuto::s_Instance = nullptr;

FParamAuto::FParamAuto()
    : FParamForm(ModeFormDef::Auto())
    , ui(new Ui::FParamAuto)
{
    ui->setupUi(this);
    ConnectButtons();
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
