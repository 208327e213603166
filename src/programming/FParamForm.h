#pragma once

#include "programming/ModeFormFlow.h"

#include <QDialog>

#include <functional>

class QTableWidget;

// What every mode form does with its widgets: fill its fields, build, check,
// then program or preview. A concrete form owns its generated form; fields
// and the buttons every form has are found by object name.
class FParamForm : public QDialog {
protected:
    explicit FParamForm(const ModeFormDef& def);

    // The launch: templates, then the fields from the current configuration
    // when it is already in the form's mode, else from the templates; shown
    // modal without waiting. Throws when a template cannot be loaded.
    void Launch();
    // The end of a launch: the fields from the current configuration when it
    // is already in the form's mode, else `loadDefaults`; then shown modal,
    // in a loop of its own (returning when it closes) or without waiting.
    void Present(const std::function<void()>& loadDefaults, bool ownLoop);
    // "Load Default Values": every field from the working sets.
    void LoadDefaults();
    // "Program sensor" and the two previews, told apart by the sender.
    // extraWrites go after the fields' own; beforeProgram runs just before
    // the configuration is programmed (not for previews).
    void ProgramOrPreview(QObject* sender, const std::vector<ModeFormFlow::Write>& extraWrites = {},
                          const std::function<void()>& beforeProgram = nullptr);
    // Wires the buttons every mode form has: "btcancel" closes,
    // "btLoadDefault" runs LoadDefaultsClicked, "btProgSensor" and the two
    // previews run ProgramClicked with the button clicked. Call once the
    // generated form is set up.
    void ConnectButtons();
    // What the two kinds of clicks do; a form with slots of its own (a
    // table) adds to them.
    virtual void LoadDefaultsClicked();
    virtual void ProgramClicked(QObject* button);

    void FillFields(const std::vector<std::string>& texts);
    std::vector<std::string> FieldTexts() const;

    // The slot table of the SUPERVISED and TIME forms: column c shows working
    // slot c (header its configuration name), one row per parameter. Every
    // header is refreshed; the cells of `column` only, or of all with -1.
    static void FillSlotTable(QTableWidget* table, const std::vector<const char*>& params, int column);
    // The form as tall as its contents ask, the slot table every row, as far
    // as the screen allows. Call once the table is filled.
    void MakeRoomForSlotTable();
    // The cells as writes into the same slots of the configuration.
    static std::vector<ModeFormFlow::Write> SlotTableWrites(const QTableWidget* table,
                                                            const std::vector<const char*>& params);

    ModeFormFlow flow;
};
