#pragma once

#include "instrument/params.h"
#include "programming/ModeFormDef.h"

#include <QStringList>

#include <string>
#include <vector>

// The programming flow the mode forms share, without widgets: the launch's
// templates, the field values of the current and the working configuration,
// and the build of the configuration to preview or program. The forms only
// move texts between their widgets and this.
class ModeFormFlow {
public:
    // One value into the configuration: slot -1 is the hardware set.
    struct Write {
        int slot;
        std::string param;
        std::string text;
    };

    explicit ModeFormFlow(const ModeFormDef& def);
    const ModeFormDef& Def() const { return def; }

    // Ten empty working slots, the hardware template into
    // ParamMgt::WorkHwConf, the slot templates into working slots 0, 1, ...,
    // then the custom slots by name. Throws std::runtime_error "Unable to
    // load file <template>" or "<custom name> not found".
    void LoadTemplates();
    // The current configuration is already in the form's mode.
    bool InOwnMode() const;

    // Value texts of the fields, in field order: from the current
    // configuration (a hardware field from ParamMgt::SensorHwConf, a slot
    // field from the same slot of ParamMgt::SensorAcqConf), or from the
    // working sets (the custom slots as found by name).
    std::vector<std::string> CurrentTexts() const;
    std::vector<std::string> DefaultTexts() const;
    // The fields' writes for the texts the form holds (field order).
    std::vector<Write> FieldWrites(const std::vector<std::string>& texts) const;

    // Builds the configuration to send inside the current one: the four
    // template values of the working hardware set, the hardware writes, the
    // working slots, the operator's e-mail, the slot writes. Everything
    // accepted stays written; returns the refused texts, one per value.
    static QStringList BuildConfiguration(const std::vector<Write>& writes);

    // Loads a shipped template (the data folder's relative name) with
    // ParamMgt::LoadParamFile; a failure names the relative path.
    static void LoadTemplate(const std::string& relative, param_list_t* set, bool acquisition);

private:
    static std::string TextOf(param_list_t* set, const std::string& param);
    static param_list_t* SlotOf(acq_conf_slots_t* slotList, int slot);

    const ModeFormDef& def;
    std::vector<int> customSlots; // working slots of the custom names
};
