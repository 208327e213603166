#pragma once

#include "programming/FParamCarrier.h"

// The NKE CTS5 float's presets (its menu entry is hidden).
class FParamCTS5 : public FParamCarrier {
    Q_OBJECT
public:
    // Loads the eleven templates, finds the two custom slots, fills the
    // fields and shows the form modal without waiting. Throws
    // std::runtime_error when a template cannot be loaded or a custom slot
    // is missing.
    static void Show();

    static FParamCTS5* s_Instance;

private:
    FParamCTS5();
};
