/*
 * Runs the programming steps of one ModeFormDef without widgets. LoadTemplates fills the working
 * sets ParamMgt::WorkHwConf and WorkAcqConf and finds the custom slots by name. CurrentTexts reads
 * the field texts from SensorHwConf and SensorAcqConf, and DefaultTexts reads them from the
 * working sets. FieldWrites pairs texts with fields, and BuildConfiguration writes them into the
 * Sensor sets. DefaultTexts honours custom fields only after LoadTemplates has filled customSlots;
 * before that, it uses their slot numbers. The flow keeps a reference to the definition, which the
 * static accessors keep alive.
 */
#include "programming/ModeFormFlow.h"

#include "core/DataFile.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProgramming.h"
#include "instrument/ParamMgtProjectConfig.h"

#include <QFile>

#include <stdexcept>

namespace {
// The hardware values a mode takes from its template, in this order; the
// instrument's other values stay, except the form's own and the e-mail.
const char* const kTemplateNames[] = { "Acquisition_mode", "Default_acquisition_configuration",
                                       "Delay_after_power_up_on_time_mode",
                                       "Minimum_remaining_memory_for_thumbnail_saving" };
}

ModeFormFlow::ModeFormFlow(const ModeFormDef& formDef)
    : def(formDef)
{
}

void ModeFormFlow::LoadTemplate(const std::string& relative, param_list_t* set, bool acquisition)
{
    // An empty result from Find passes the relative name through unchanged; a found path is
    // converted with encodeName into the local 8-bit form the std::string loader takes.
    const QString found = DataFile::Find(QString::fromStdString(relative));
    try {
        ParamMgt::LoadParamFile(found.isEmpty() ? relative : QFile::encodeName(found).toStdString(), set,
                                acquisition);
    } catch (const std::runtime_error&) {
        // The loader's own message is dropped, and only the relative template name is reported.
        throw std::runtime_error("Unable to load file " + relative);
    }
}

void ModeFormFlow::LoadTemplates()
{
    // The reset comes first so that slots without a template are left empty and nothing stays from
    // an earlier launch.
    ParamMgt::ResetAcqConfSlots(&ParamMgt::WorkAcqConf);
    LoadTemplate(def.hwTemplate, &ParamMgt::WorkHwConf, false);
    // Templates beyond the slot count are ignored.
    for (std::size_t k = 0; k < def.slotTemplates.size() && k < ParamMgt::kAcqSlotCount; ++k)
        LoadTemplate(def.slotTemplates[k], &ParamMgt::WorkAcqConf[k], true);
    customSlots.clear();
    // The lookup runs only after every template is loaded, so it can find any of the loaded slots.
    for (const std::string& name : def.customNames) {
        const param_list_t* slot = ParamMgt::FindAcqConf(name, &ParamMgt::WorkAcqConf);
        if (!slot)
            throw std::runtime_error(name + " not found");
        // The slot number is recovered by comparing the returned address with each working slot;
        // for example, a match at the ninth slot gives 8.
        int index = 0;
        while (&ParamMgt::WorkAcqConf[std::size_t(index)] != slot)
            ++index;
        customSlots.push_back(index);
    }
}

bool ModeFormFlow::InOwnMode() const
{
    return ParamMgt::DetectSensorMode(false) == def.ownMode;
}

std::string ModeFormFlow::TextOf(param_list_t* set, const std::string& param)
{
    // SlotOf gives null for a slot outside the list; a temporary empty list then yields the text
    // of a free slot.
    if (!set) {
        // A slot the container does not have reads as a free one.
        param_list_t none;
        return GetParamAsText(&none, param);
    }
    return GetParamAsText(set, param);
}

param_list_t* ModeFormFlow::SlotOf(acq_conf_slots_t* slotList, int slot)
{
    return slot >= 0 && std::size_t(slot) < slotList->size() ? &(*slotList)[std::size_t(slot)] : nullptr;
}

std::vector<std::string> ModeFormFlow::CurrentTexts() const
{
    std::vector<std::string> texts;
    for (const ModeFormDef::Field& f : def.fields)
        texts.push_back(TextOf(f.slot < 0 ? &ParamMgt::SensorHwConf : SlotOf(&ParamMgt::SensorAcqConf, f.slot),
                               f.param));
    return texts;
}

std::vector<std::string> ModeFormFlow::DefaultTexts() const
{
    std::vector<std::string> texts;
    for (const ModeFormDef::Field& f : def.fields) {
        int slot = f.slot;
        // An out-of-range custom index, or an empty customSlots, falls back to the field's own
        // slot.
        if (f.custom >= 0 && std::size_t(f.custom) < customSlots.size())
            slot = customSlots[std::size_t(f.custom)];
        // The choice between hardware and slot still uses f.slot, so a custom index never sends a
        // hardware field to a slot.
        texts.push_back(TextOf(f.slot < 0 ? &ParamMgt::WorkHwConf : SlotOf(&ParamMgt::WorkAcqConf, slot), f.param));
    }
    return texts;
}

std::vector<ModeFormFlow::Write> ModeFormFlow::FieldWrites(const std::vector<std::string>& texts) const
{
    std::vector<Write> writes;
    // The loop stops at the shorter of the two lists: extra texts are ignored, and fields without
    // a text get no write.
    for (std::size_t i = 0; i < def.fields.size() && i < texts.size(); ++i)
        writes.push_back({ def.fields[i].slot, def.fields[i].param, texts[i] });
    return writes;
}

QStringList ModeFormFlow::BuildConfiguration(const std::vector<Write>& writes)
{
    std::vector<std::string> results;
    // The template values go in before the hardware writes, so a field of the same name, such as
    // Delay_after_power_up_on_time_mode in AUTO, ends with the form's value.
    for (const char* name : kTemplateNames)
        results.push_back(
            SetParamFromText(&ParamMgt::SensorHwConf, name, GetParamAsText(&ParamMgt::WorkHwConf, name)));
    for (const Write& w : writes) {
        if (w.slot < 0)
            results.push_back(SetParamFromText(&ParamMgt::SensorHwConf, w.param, w.text));
    }
    // The working slots replace the sensor slots whole. The slot writes must come after this, or
    // the copy would wipe them.
    copy_acqconf_slots(&ParamMgt::WorkAcqConf, &ParamMgt::SensorAcqConf);
    ParamMgt::SetOperatorEmail();
    for (const Write& w : writes) {
        if (w.slot < 0)
            continue;
        param_list_t* slot = SlotOf(&ParamMgt::SensorAcqConf, w.slot);
        param_list_t none;
        // A write to a slot the sensor list lacks goes into a throwaway list, but its result is
        // still checked.
        results.push_back(SetParamFromText(slot ? slot : &none, w.param, w.text));
    }
    // A successful setting returns "", and every refusal text holds a blank.
    QStringList refused;
    for (const std::string& r : results) {
        if (r.find(' ') != std::string::npos)
            refused << QString::fromStdString(r);
    }
    return refused;
}
