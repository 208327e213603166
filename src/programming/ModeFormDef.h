#pragma once

#include <string>
#include <vector>

// What one mode form is made of: its templates, the mode it programs and its
// fields, each bound to one parameter of the hardware set or of one numbered
// acquisition slot. The programming flow (ModeFormFlow) and the forms work
// from it, so a form is its fields and templates.
struct ModeFormDef {
    struct Field {
        const char* widget = nullptr; // object name in the form
        std::string param;
        int slot = -1;                // -1: hardware set; else the acquisition slot
        // A check box stands for two values: ticked when the value text is
        // tickedWhen, writing tickedValue or untickedValue.
        bool checkBox = false;
        std::string tickedWhen;
        std::string tickedValue;
        std::string untickedValue;
        // Load Default reads this field from the working slot named by
        // customNames[custom] instead of slot `slot` (-1: by number).
        int custom = -1;

        bool Ticks(const std::string& text) const { return text == tickedWhen; }
        const std::string& TextFor(bool ticked) const { return ticked ? tickedValue : untickedValue; }
    };

    std::string ownMode;                    // long name of ParamMgt::DetectSensorMode
    std::string hwTemplate;                 // "templates/HW_CTD_template.txt"
    std::vector<std::string> slotTemplates; // loaded into working slots 0, 1, ...
    std::vector<std::string> customNames;   // slots found by name at the launch
    std::vector<Field> fields;              // in the order of filling and writing

    static const ModeFormDef& Ctd();
    static const ModeFormDef& Auto();
    static const ModeFormDef& Als();
    static const ModeFormDef& Cscs();
    static const ModeFormDef& Cts5();
    // The table forms: their slots come from the project and a template.
    static const ModeFormDef& Supervised();
    static const ModeFormDef& Time();
};
