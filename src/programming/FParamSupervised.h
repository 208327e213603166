#pragma once

#include "programming/FParamForm.h"

namespace Ui {
class FParamSupervised;
}

// The SUPERVISED mode: ten named configurations, from the project's own
// ACQ_SUP files and the SUPERVISED template, that a carrier or an operator
// launches by name; seven values of each are edited in a table. Programming
// first empties the instrument's time program.
class FParamSupervised : public FParamForm {
    Q_OBJECT
public:
    // Loads the templates and the project's slots, fills the form and runs
    // it modally: returns when it is closed. Throws std::runtime_error when a
    // template or a project file cannot be loaded (the form is not shown).
    static void Show();
    ~FParamSupervised() override;

    // Refills the ten working slots from the project and the template.
    void LoadProjectAcqConfs();
    // Refreshes the headers, and the cells of one column (-1: all).
    void FillTable(int column);

    static FParamSupervised* s_Instance;

protected:
    // The working sets, then the project's slots and the table.
    void LoadDefaultsClicked() override;
    // The table's values go with the fields; programming empties the time
    // program first.
    void ProgramClicked(QObject* button) override;

private:
    FParamSupervised();
    Ui::FParamSupervised* ui;
};
