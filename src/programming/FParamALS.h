#pragma once

#include "programming/FParamCarrier.h"

// The ALS SeaExplorer glider's presets.
class FParamALS : public FParamCarrier {
    Q_OBJECT
public:
    // Loads the eleven templates, finds the two custom slots, fills the
    // fields and shows the form modal without waiting. Throws
    // std::runtime_error when a template cannot be loaded or a custom slot
    // is missing.
    static void Show();

    static FParamALS* s_Instance;

private:
    FParamALS();
};
