#pragma once

#include "programming/FParamForm.h"

namespace Ui {
class FParamCarrier;
}

// The carrier preset forms, one family: the instrument left in supervised
// mode with eight preset configurations (slots 0 to 7) and two custom ones
// (slots 8 and 9) whose interval and vignette saving the operator sets, and
// the pressure offset. The members differ only by templates and words.
class FParamCarrier : public FParamForm {
    Q_OBJECT
public:
    ~FParamCarrier() override;

protected:
    // carrier: "the ALS Sea Explorer glider"; vehicle: "of the glider".
    FParamCarrier(const ModeFormDef& def, const char* className, const QString& title, const QString& carrier,
                  const QString& vehicle);

private:
    Ui::FParamCarrier* ui;
};
