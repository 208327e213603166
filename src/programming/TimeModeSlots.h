#pragma once

#include "instrument/params.h"
#include "instrument/timetable.h"

#include <QString>

#include <string>
#include <vector>

// The working slots of the TIME mode: one per acquisition configuration name
// of the time program, slot c being table column c.
namespace TimeModeSlots {

extern const char* const kTemplate; // "templates/ACQ_TIME_template.txt"

// The project's config/<name>.txt when it exists, else the TIME template,
// named `name`. Throws std::runtime_error "Unable to load file <path>".
void LoadAcqConf(const std::string& name, param_list_t* slot, const QString& projectPath);

// What an edit of the time program does to the columns and working slots,
// worked out aside so that a load that fails changes nothing.
struct Edit {
    acq_conf_slots_t slotList;         // the working slots afterwards
    std::vector<int> removedColumns; // each index as it is when removed, in order
    std::vector<int> addedColumns;   // appended, in order
    std::vector<std::string> traces; // the Debug lines of the edit
};

// Names that the old time program uses and the new one does not lose their
// column and slot (later ones move down), in ascending order; new names
// are appended in ascending order, loaded by LoadAcqConf. `columns` is the
// number of columns before the edit. Throws when a load fails.
Edit PlanEdit(const acq_conf_slots_t& working, int columns, const timetable_t& oldTimetable,
              const timetable_t& newTimetable, const QString& projectPath);

} // namespace TimeModeSlots
