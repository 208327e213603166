#pragma once

#include "instrument/params.h"
#include "instrument/timetable.h"

#include <QString>

#include <string>

// Keeping the project's copy of the instrument configuration in step with
// the instrument: comparison, archive of the project's files, programming
// and the operator's e-mail stamp. GUI thread; module "ParamMgt".
namespace ParamMgt {

// "" when the sets agree; "Missing", "Parameter size differ\n" and
// "Parameter {} differ {}<>{}\n" lines otherwise. Storage_capacity and
// Last_parameters_modification are never compared.
std::string CompareParamSets(param_list_t* current, param_list_t* project);
// How the current configuration differs from the given project
// configuration; "" when they agree.
std::string CompareProjectWithSensor(param_list_t* projectHw, acq_conf_slots_t* projectSlots,
                                     const timetable_t* projectTimetable);

// The file names the current configuration is archived under, all checked
// as names from outside; empty with the reason when one is refused.
QStringList ConfigFileNames(QString* error = nullptr);

// Moves the project's configuration files ("HW_*.txt", "acq*.txt",
// "timetable.txt") into a new "param_archive_<stamp>.zip" of its config
// folder and writes the current configuration in their place: each new file
// replaces the old one of its name in one rename, and the old files no new
// one replaced go last. Does nothing
// (false, with a Warning) without an open project or without a hardware set;
// a refused name or a failed write leaves the project's files as they were.
bool ArchiveSensorConfig(QString* error = nullptr);

// Removes the new configuration files that an archive cut off by the end of
// the program left under their temporary names (WriteAside::StagedFile, in
// the config folder); each is traced. Run by the archive and when a project
// opens.
void RemoveStagedConfigFiles(const QString& projectPath);

// Archives, then sends the current configuration to the instrument (holding
// the instrument lock) and makes InstrumentEvents emit SensorModeUpdated. Throws
// std::runtime_error with the reason; the instrument then holds whatever the
// commands before the failure set.
void ProgramSensorConfig();

// The "user_email" setting, cut to 63 bytes of UTF-8 at a character boundary.
std::string OperatorEmail();
// Copies OperatorEmail() into Operator_email of the current hardware set and
// of every used current slot; an empty or refused text changes nothing.
void SetOperatorEmail();

} // namespace ParamMgt
