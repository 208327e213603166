/*
 * Builds the one carrier form for this float on the first Show and relaunches it on every call;
 * FParamCarrier holds the behaviour.
 */
#include "programming/FParamCTS5.h"

FParamCTS5* FParamCTS5::s_Instance = nullptr;

FParamCTS5::FParamCTS5()
    : FParamCarrier(ModeFormDef::Cts5(), "FParamCTS5", QStringLiteral("CTS5 USEA Parameter program"),
                    QStringLiteral("the NKE CTS5 floats"), QStringLiteral("of the float"))
{
}

void FParamCTS5::Show()
{
    if (!s_Instance)
        s_Instance = new FParamCTS5();
    s_Instance->Launch();
}
