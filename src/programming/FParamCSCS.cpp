/*
 * Builds the one carrier form for this glider on the first Show and relaunches it on every call;
 * FParamCarrier holds the behaviour.
 */
#include "programming/FParamCSCS.h"

FParamCSCS* FParamCSCS::s_Instance = nullptr;

FParamCSCS::FParamCSCS()
    : FParamCarrier(ModeFormDef::Cscs(), "FParamCSCS", QStringLiteral("CSCS Sea Glider Parameter program"),
                    QStringLiteral("the CSCS Sea Glider"), QStringLiteral("of the glider"))
{
}

void FParamCSCS::Show()
{
    if (!s_Instance)
        s_Instance = new FParamCSCS();
    s_Instance->Launch();
}
