#pragma once

#include "programming/ModeFormFlow.h"

#include <QDialog>

#include <functional>

// What every mode form does with its widgets: fill its fields, build, check,
// then program or preview. A concrete form owns its generated form and its
// slots, and hands the clicks to these. Fields are found by object name.
class FParamForm : public QDialog {
protected:
    explicit FParamForm(const ModeFormDef& def);

    // The launch: templates, then the fields from the current configuration
    // when it is already in the form's mode, else from the templates; shown
    // modal without waiting. Throws when a template cannot be loaded.
    void Launch();
    // "Load Default Values": every field from the working sets.
    void LoadDefaults();
    // "Program sensor" and the two previews, told apart by the sender.
    // extraWrites go after the fields' own; beforeProgram runs just before
    // the configuration is programmed (not for previews).
    void ProgramOrPreview(QObject* sender, const std::vector<ModeFormFlow::Write>& extraWrites = {},
                          const std::function<void()>& beforeProgram = nullptr);
    // The two preview buttons run the form's on_btProgSensor_clicked slot.
    // Call once the generated form is set up.
    void ConnectPreviews();

    void FillFields(const std::vector<std::string>& texts);
    std::vector<std::string> FieldTexts() const;

    ModeFormFlow flow;
};
