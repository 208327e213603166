/*
 * Fills the SUPERVISED working slots. It resets them, loads the project's ACQ_SUP files into the
 * first slots, and then fills the rest from the template under generated names. The set of used
 * names gathers the loaded files' names so that no generated name repeats one of them or another
 * generated name.
 */
#include "programming/SupervisedSlots.h"

#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "programming/ModeFormFlow.h"

#include <QFile>

#include <fmt/format.h>

#include <set>

namespace SupervisedSlots {

const char* const kTemplate = "templates/ACQ_SUP_template.txt";

void Load(const QString& projectPath)
{
    acq_conf_slots_t& slotList = ParamMgt::WorkAcqConf;
    ParamMgt::ResetAcqConfSlots(&slotList);
    const QString config = ParamMgt::ConfigFolder(projectPath);
    const QStringList files = ParamMgt::ListConfigFiles(config, { QStringLiteral("ACQ_SUP*.txt") });
    std::set<std::string> used;
    std::size_t k = 0;
    // k goes on from where the files stop, so the template loop fills only the remaining slots.
    for (; k < std::size_t(files.size()) && k < ParamMgt::kAcqSlotCount; ++k) {
        const QString path = config + QLatin1Char('/') + files[int(k)];
        ParamMgt::LoadParamFile(QFile::encodeName(path).toStdString(), &slotList[k], true);
        used.insert(GetConfigurationName(&slotList[k]));
    }
    int number = 0;
    for (; k < ParamMgt::kAcqSlotCount; ++k) {
        ModeFormFlow::LoadTemplate(kTemplate, &slotList[k], true);
        std::string name;
        // The number is at least the slot number plus one and above the last one given. For
        // example, with files named ACQ_SUP_01, _02 and _04: slot 3 tries 4, finds it used and
        // takes 5; slot 4 then takes max(6, 5) = 6.
        number = std::max(number + 1, int(k) + 1);
        while (used.count(name = fmt::format("ACQ_SUP_{:02d}", number)))
            ++number;
        used.insert(name);
        // The name is set after the template load, so it replaces the template's name.
        SetParamFromText(&slotList[k], "Configuration_name", name);
    }
}

} // namespace SupervisedSlots
