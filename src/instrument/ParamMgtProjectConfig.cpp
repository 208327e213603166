/*
 * Reads a project's configuration files into a hardware set, slots and a timetable, finds slots by
 * name and infers the deployment mode. The project folder comes from a function pointer that the
 * project layer installs, so this code needs no project type. ListConfigFiles gives a fixed order,
 * and that order decides which file fills which slot. DetectSensorMode reads only the current
 * SensorHwConf and SensorAcqConf, never a set loaded here.
 */
#include "instrument/ParamMgtProjectConfig.h"

#include "instrument/ParamMgt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace ParamMgt {

namespace {
std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Null until SetOpenProjectPathSource is called; until then OpenProjectPath answers as if no
// project were open.
OpenProjectPathSource g_pathSource = nullptr;
}

void SetOpenProjectPathSource(OpenProjectPathSource source)
{
    g_pathSource = source;
}

QString OpenProjectPath()
{
    return g_pathSource ? g_pathSource() : QString();
}

QString ConfigFolder(const QString& projectPath)
{
    return projectPath.isEmpty() ? QString() : projectPath + QStringLiteral("/config");
}

QStringList ListConfigFiles(const QString& configFolder, const QStringList& patterns)
{
    if (configFolder.isEmpty())
        return {};
    // Name filters match without regard to case; our own temporary files
    // start with "." and are never listed.
    QStringList names = QDir(configFolder).entryList(patterns, QDir::Files, QDir::NoSort);
    // Ties ignoring case are broken by a case-sensitive compare, so the order is total: "ACQ1.txt"
    // sorts before "acq1.txt" because uppercase letters come first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void LoadParamFile(const std::string& path, param_list_t* set, bool acquisition)
{
    if (acquisition)
        init_acqconf_params(set);
    else
        init_hwconf_params(set);
    if (get_params_from_file(path, set) <= 0)
        throw std::runtime_error("Unable to load file " + path);
}

void LoadProjectHwConf(param_list_t* hw, const QString& projectPath)
{
    init_hwconf_params(hw);
    const QString folder = ConfigFolder(projectPath);
    const QStringList files = ListConfigFiles(folder, { QStringLiteral("HW*.txt") });
    // With several hardware files, for example one per mode, only the first in sorted order is
    // read; the result of the read is not checked.
    if (!files.isEmpty())
        get_params_from_file(nativePath(folder + QLatin1Char('/') + files.first()), hw);
}

void LoadProjectAcqConfs(acq_conf_slots_t* slotList, const QString& projectPath)
{
    ResetAcqConfSlots(slotList);
    const QString folder = ConfigFolder(projectPath);
    const QStringList files = ListConfigFiles(folder, { QStringLiteral("acq*.txt") });
    // Slot k takes the k-th sorted file, not a number taken from its name: a lone "acq5.txt" lands
    // in slot 0. Files after the tenth are not read.
    for (int k = 0; k < files.size() && std::size_t(k) < kAcqSlotCount; ++k) {
        param_list_t& slot = (*slotList)[std::size_t(k)];
        init_acqconf_params(&slot);
        get_params_from_file(nativePath(folder + QLatin1Char('/') + files[k]), &slot);
    }
}

void LoadProjectTimetable(timetable_t* timetable, const QString& projectPath)
{
    timetable->clear();
    const QString folder = ConfigFolder(projectPath);
    if (folder.isEmpty())
        return;
    const QString file = folder + QStringLiteral("/timetable.txt");
    // A missing file or a folder of that name leaves the timetable empty instead of attempting a
    // read.
    if (QFileInfo(file).isFile())
        get_timetable_from_file(nativePath(file), timetable);
}

void LoadProjectConfig(param_list_t* hw, acq_conf_slots_t* slotList, timetable_t* timetable,
                       const QString& projectPath)
{
    LoadProjectHwConf(hw, projectPath);
    LoadProjectAcqConfs(slotList, projectPath);
    LoadProjectTimetable(timetable, projectPath);
}

param_list_t* FindAcqConf(const std::string& name, acq_conf_slots_t* slotList)
{
    for (param_list_t& slot : *slotList) {
        // An empty name matches only an empty slot, so a used slot whose configuration name is
        // empty is never found by name.
        if (name.empty() ? slot.empty() : (!slot.empty() && GetConfigurationName(&slot) == name))
            return &slot;
    }
    return nullptr;
}

std::string DetectSensorMode(bool shortName)
{
    const std::string mode = SensorHwConf.empty() ? std::string() : GetParamAsText(&SensorHwConf, "Acquisition_mode");
    const std::string slot0 = SensorAcqConf.empty() ? std::string() : GetConfigurationName(&SensorAcqConf.front());
    // Mode "1" needs both the default configuration and slot 0 to name the same set; a mismatch
    // falls through to "Not detected".
    if (mode == "1") {
        const std::string def = GetParamAsText(&SensorHwConf, "Default_acquisition_configuration");
        if (def == "ACQ_CTD" && slot0 == "ACQ_CTD")
            return "CTD";
        if (def == "ACQ_AUTO" && slot0 == "ACQ_AUTO")
            return "AUTO";
    }
    if (mode == "2")
        return "TIME";
    if (mode == "0" && !SensorAcqConf.empty()) {
        static const struct {
            const char* prefix;
            const char* longName;
            const char* shortName;
        } kSupervised[] = {
            { "ACQ_NKE", "CTS5 USEA", "NKE" },   { "ACQ_ALS", "SeaExplorer", "ALS" },
            { "ACQ_CSCS", "SeaGlider", "CSCS" }, { "ACQ_SG", "SeaGlider", "SG" },
            { "ACQ_SUP", "Supervised", "SUP" },
        };
        for (const auto& m : kSupervised) {
            // The first prefix that slot 0's name starts with wins, so "ACQ_SUP_2" gives
            // "Supervised" or "SUP".
            if (slot0.compare(0, std::string(m.prefix).size(), m.prefix) == 0)
                return shortName ? m.shortName : m.longName;
        }
    }
    return shortName ? std::string() : std::string("Not detected");
}

} // namespace ParamMgt
