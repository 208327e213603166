#pragma once

#include "instrument/timetable.h"
#include "programming/FParamForm.h"

namespace Ui {
class FParamTime;
}

// The TIME mode: the instrument's clock starts acquisitions by a time
// program. One table column and working slot per configuration name of the
// time program (names beginning "ACQ_TIME"), each from the project's file of
// that name or the TIME template. Programming sends the time program first.
class FParamTime : public FParamForm {
    Q_OBJECT
public:
    // Loads the templates, the project's time program and its slots and runs
    // the form modally: returns when it is closed, or at once after a box
    // when the project's time program is refused. Throws std::runtime_error
    // when a template or project file cannot be loaded.
    static void Show();
    ~FParamTime() override;

    // One slot for a configuration name: the project's file, else the template.
    void LoadAcqConf(const QString& name, param_list_t* slot);
    // Refreshes the headers, and the cells of one column (-1: all).
    void FillTable(int column);

    // The time program being prepared: the project's at each launch, then
    // the edits saved in the editor.
    static timetable_t s_Timetable;
    static FParamTime* s_Instance;

protected:
    // The working sets, then each column's slot from its file and the table.
    void LoadDefaultsClicked() override;
    // Refuses an empty or refused time program; the table's values go with
    // the fields; programming sends the time program first.
    void ProgramClicked(QObject* button) override;

private slots:
    void on_btEditTimetable_clicked();

private:
    FParamTime();
    // Refuses (with its box) names that are not ACQ_TIME..., not plain, or
    // more than the instrument's slots.
    bool CheckNames(const timetable_t& timetable);
    void ShowTimetable();
    Ui::FParamTime* ui;
};
