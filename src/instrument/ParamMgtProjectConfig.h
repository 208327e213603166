#pragma once

#include "instrument/params.h"
#include "instrument/timetable.h"

#include <QString>

#include <string>

// The configuration manager's side of a project: loading the configuration
// files of a project's "config" folder, finding a slot by name and telling
// the deployment mode of the current configuration. GUI thread.
namespace ParamMgt {

// The open project's folder, empty when none is open: asked of the source
// the project layer sets (none set: no project).
QString OpenProjectPath();
using OpenProjectPathSource = QString (*)();
void SetOpenProjectPathSource(OpenProjectPathSource source);
// The project's "config" folder; empty without a project folder.
QString ConfigFolder(const QString& projectPath);

// Rebuilds set as a default acquisition (or hardware) set and reads the
// parameter file into it; throws std::runtime_error "Unable to load file " +
// path unless at least one value was stored.
void LoadParamFile(const std::string& path, param_list_t* set, bool acquisition);

// The three parts of a project's configuration: the first "HW*.txt", up to
// ten "acq*.txt" into slots 0, 1, ... and "timetable.txt", names matched and
// sorted without regard to case. Missing or faulty files leave defaults, free
// slots or an empty timetable. Without a project folder nothing is read.
void LoadProjectHwConf(param_list_t* hw, const QString& projectPath = OpenProjectPath());
void LoadProjectAcqConfs(acq_conf_slots_t* slotList, const QString& projectPath = OpenProjectPath());
void LoadProjectTimetable(timetable_t* timetable, const QString& projectPath = OpenProjectPath());
void LoadProjectConfig(param_list_t* hw, acq_conf_slots_t* slotList, timetable_t* timetable,
                       const QString& projectPath = OpenProjectPath());

// The first slot whose configuration name is exactly name (an empty name
// finds the first free slot); null when none.
param_list_t* FindAcqConf(const std::string& name, acq_conf_slots_t* slotList);

// The deployment mode of the current configuration: "CTD", "AUTO", "TIME",
// "CTS5 USEA", "SeaExplorer", "SeaGlider", "Supervised" or "Not detected";
// with shortName the file-name form ("NKE", "ALS", "CSCS", "SG", "SUP", "" ...).
std::string DetectSensorMode(bool shortName);

// The files of a project's config folder matching one of the patterns
// (without regard to case), sorted by name without regard to case.
QStringList ListConfigFiles(const QString& configFolder, const QStringList& patterns);

} // namespace ParamMgt
