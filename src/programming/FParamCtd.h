#pragma once

#include "programming/FParamForm.h"

namespace Ui {
class FParamCtd;
}

// The CTD mode: the instrument starts acquiring by itself when the pressure
// reaches a start value and stops when it has risen by a set difference
// from the deepest value. One configuration, ACQ_CTD, in slot 0.
class FParamCtd : public FParamForm {
    Q_OBJECT
public:
    // Loads the templates, fills the fields and shows the form modal without
    // waiting. Throws std::runtime_error when a template cannot be loaded.
    static void Show();
    ~FParamCtd() override;

    static FParamCtd* s_Instance;

private:
    FParamCtd();
    Ui::FParamCtd* ui;
};
