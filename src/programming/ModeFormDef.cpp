/*
 * Builds the fixed definitions of the mode forms. Each accessor builds its ModeFormDef on its
 * first call and returns a reference to that same object from then on. Edit and CheckBox make the
 * fields. Carrier gives the shared layout of the three carrier forms, which differ only in mode
 * name, hardware template, template prefix and preset suffixes. Slot templates go into working
 * slots in vector order, so a field's slot number is a position in slotTemplates.
 */
#include "programming/ModeFormDef.h"

namespace {

// A text field. Slot -1 binds it to the hardware set, and custom -1 makes Load Default read it by
// its slot number.
ModeFormDef::Field Edit(const char* widget, const char* param, int slot, int custom = -1)
{
    ModeFormDef::Field f;
    f.widget = widget;
    f.param = param;
    f.slot = slot;
    f.custom = custom;
    return f;
}

ModeFormDef::Field CheckBox(const char* widget, const char* param, int slot, const char* tickedWhen,
                            const char* tickedValue, const char* untickedValue, int custom = -1)
{
    // A check box is an Edit field plus its three texts; it shows ticked only when the value text
    // equals tickedWhen exactly.
    ModeFormDef::Field f = Edit(widget, param, slot, custom);
    f.checkBox = true;
    f.tickedWhen = tickedWhen;
    f.tickedValue = tickedValue;
    f.untickedValue = untickedValue;
    return f;
}

// The carriers: eight presets in slots 0 to 7, two custom slots (8 and 9) of
// which the operator sets the interval and whether vignettes are saved.
ModeFormDef Carrier(const char* mode, const char* hw, const std::string& prefix,
                    const std::vector<const char*>& presets)
{
    ModeFormDef def;
    def.ownMode = mode;
    def.hwTemplate = std::string("templates/") + hw;
    // Each suffix gives one path; for example, prefix "ACQ_ALS_" and suffix "002L" give
    // "templates/ACQ_ALS_002L.txt", loaded into slot 0.
    for (const char* suffix : presets)
        def.slotTemplates.push_back("templates/" + prefix + suffix + ".txt");
    // The custom templates are appended after the presets. With eight presets they land in slots 8
    // and 9, which matches the slot numbers of the fields below; a preset list of another length
    // would break that match.
    def.customNames = { prefix + "CUST_1", prefix + "CUST_2" };
    for (int k = 0; k < 2; ++k)
        def.slotTemplates.push_back("templates/" + def.customNames[std::size_t(k)] + ".txt");
    const char* interval = "Interval_for_measuring_background_noise";
    // Custom indexes 0 and 1 make Load Default read these fields from the slot found under
    // customNames[0] or customNames[1]. Save_images counts as ticked only at "2" and writes "2" or
    // "0".
    def.fields = { Edit("edPressureOfs", "Pressure_offset", -1), Edit("edInterval1", interval, 8, 0),
                   CheckBox("cbSave1", "Save_images", 8, "2", "2", "0", 0), Edit("edInterval2", interval, 9, 1),
                   CheckBox("cbSave2", "Save_images", 9, "2", "2", "0", 1) };
    return def;
}

} // namespace

const ModeFormDef& ModeFormDef::Ctd()
{
    // Aggregate order: ownMode, hwTemplate, slotTemplates, customNames (none), fields. The slot-0
    // fields bind to the single slot template.
    static const ModeFormDef def {
        "CTD", "templates/HW_CTD_template.txt", { "templates/ACQ_CTD.txt" }, {},
        { Edit("edPressureOfs", "Pressure_offset", -1), Edit("edPressureAutoStart", "Pressure_for_auto_start", 0),
          Edit("edPressureAutoStop", "Pressure_difference_for_auto_stop", 0),
          Edit("edGain", "Gain_for_analog_out", 0) }
    };
    return def;
}

const ModeFormDef& ModeFormDef::Auto()
{
    // Result_sending shows ticked when the text is "true" but writes "1" or "0", so tickedWhen and
    // tickedValue differ here.
    static const ModeFormDef def {
        "AUTO", "templates/HW_AUTO_template.txt", { "templates/ACQ_AUTO.txt" }, {},
        { Edit("edPressureOfs", "Pressure_offset", -1), Edit("edDelay", "Delay_after_power_up_on_time_mode", -1),
          Edit("edAcqFreq", "Acquisition_frequency", 0), Edit("edFramePerBloc", "Frames_per_bloc", 0),
          CheckBox("cbResulSending", "Result_sending", 0, "true", "1", "0"), Edit("edSaveEdit", "Save_images", 0),
          Edit("edInterval", "Interval_for_measuring_background_noise", 0) }
    };
    return def;
}

const ModeFormDef& ModeFormDef::Als()
{
    static const ModeFormDef def = Carrier("SeaExplorer", "HW_ALS_template.txt", "ACQ_ALS_",
                                             { "002L", "002H", "022L", "022H", "052L", "052H", "102L", "102H" });
    return def;
}

const ModeFormDef& ModeFormDef::Cscs()
{
    static const ModeFormDef def = Carrier("SeaGlider", "HW_CSCS_template.txt", "ACQ_CSCS_",
                                             { "002L", "002H", "022L", "022H", "052L", "052H", "102L", "102H" });
    return def;
}

const ModeFormDef& ModeFormDef::Cts5()
{
    // This form uses another suffix scheme, but it still has eight presets, so its custom slots
    // are still 8 and 9.
    static const ModeFormDef def = Carrier("CTS5 USEA", "HW_NKE_template.txt", "ACQ_NKE_",
                                             { "00H", "00L", "01H", "01L", "20H", "20L", "21H", "21L" });
    return def;
}

const ModeFormDef& ModeFormDef::Supervised()
{
    // Only the hardware pressure offset is a field here; the slot templates of these table forms
    // hold one entry.
    static const ModeFormDef def { "Supervised", "templates/HW_SUP_template.txt",
                                   { "templates/ACQ_SUP_template.txt" }, {},
                                   { Edit("edPressureOfs", "Pressure_offset", -1) } };
    return def;
}

const ModeFormDef& ModeFormDef::Time()
{
    static const ModeFormDef def { "TIME", "templates/HW_TIME_template.txt", { "templates/ACQ_TIME_template.txt" }, {},
                                   { Edit("edPressureOfs", "Pressure_offset", -1) } };
    return def;
}
