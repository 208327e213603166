/*
 * Builds the one carrier form for this glider on the first Show and relaunches it on every call;
 * FParamCarrier holds the behaviour.
 */
#include "programming/FParamALS.h"

FParamALS* FParamALS::s_Instance = nullptr;

FParamALS::FParamALS()
    : FParamCarrier(ModeFormDef::Als(), "FParamALS", QStringLiteral("ALS Sea Explorer Parameter program"),
                    QStringLiteral("the ALS Sea Explorer glider"), QStringLiteral("of the glider"))
{
}

void FParamALS::Show()
{
    if (!s_Instance)
        s_Instance = new FParamALS();
    s_Instance->Launch();
}
