#pragma once

#include "programming/FParamForm.h"

namespace Ui {
class FParamAuto;
}

// The AUTO mode: the instrument launches one configuration, ACQ_AUTO in
// slot 0, by itself a set delay after power-up.
class FParamAuto : public FParamForm {
    Q_OBJECT
public:
    // Loads the templates, fills the fields and shows the form modal without
    // waiting. Throws std::runtime_error when a template cannot be loaded.
    static void Show();
    ~FParamAuto() override;

    static FParamAuto* s_Instance;

private:
    FParamAuto();
    Ui::FParamAuto* ui;
};
