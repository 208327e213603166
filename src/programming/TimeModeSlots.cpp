/*
 * Plans an edit of the TIME mode slots on a copy, so the caller's working slots stay as they are
 * when a load throws. PlanEdit compares the distinct names of the old and new time programs. It
 * erases the column of each dropped name and appends a slot for each added name, loaded by
 * LoadAcqConf from the project file or the template.
 */
#include "programming/TimeModeSlots.h"

#include "core/SafePath.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "programming/ModeFormFlow.h"
#include "programming/TimetableNames.h"

#include <QFile>
#include <QFileInfo>

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace TimeModeSlots {

const char* const kTemplate = "templates/ACQ_TIME_template.txt";

void LoadAcqConf(const std::string& name, param_list_t* slot, const QString& projectPath)
{
    QString file;
    // Without a project, or when the joined path is empty or is not a file, the template is
    // loaded.
    if (!projectPath.isEmpty())
        file = SafePath::Join(ParamMgt::ConfigFolder(projectPath), QString::fromStdString(name) + ".txt");
    if (!file.isEmpty() && QFileInfo(file).isFile())
        ParamMgt::LoadParamFile(QFile::encodeName(file).toStdString(), slot, true);
    else
        ModeFormFlow::LoadTemplate(kTemplate, slot, true);
    // The name is written after the load, so the slot bears it even when the file held another.
    SetParamFromText(slot, "Configuration_name", name);
}

Edit PlanEdit(const acq_conf_slots_t& working, int columns, const timetable_t& oldTimetable,
              const timetable_t& newTimetable, const QString& projectPath)
{
    Edit edit;
    copy_acqconf_slots(&working, &edit.slotList);
    const std::vector<std::string> oldList = TimetableNames::Distinct(oldTimetable);
    const std::vector<std::string> newList = TimetableNames::Distinct(newTimetable);
    // A std::set iterates in sorted order, which gives the ascending order of removals and
    // additions.
    const std::set<std::string> oldNames(oldList.begin(), oldList.end());
    const std::set<std::string> newNames(newList.begin(), newList.end());
    for (const std::string& name : oldNames) {
        if (newNames.count(name))
            continue;
        // Only the first `columns` slots are searched, and only the first match is erased. A name
        // found in no column is skipped with no trace.
        for (int c = 0; c < columns; ++c) {
            if (GetConfigurationName(&edit.slotList[std::size_t(c)]) != name)
                continue;
            edit.traces.push_back(fmt::format("delete AcqName={} at pos {} = {}", name, c, name));
            erase_acqconf_slot(&edit.slotList, unsigned(c));
            edit.removedColumns.push_back(c);
            // Later columns move down one place; for example, with four columns and dropped names
            // at 1 and 3, the entries record 1 and then 2.
            --columns;
            break;
        }
    }
    for (const std::string& name : newNames) {
        if (oldNames.count(name))
            continue;
        // With no slot left at index `columns`, the edit throws with the count of all new names.
        if (std::size_t(columns) >= edit.slotList.size())
            throw std::runtime_error(TimetableNames::TooManyText(newNames.size()).toStdString());
        param_list_t* slot = &edit.slotList[std::size_t(columns)];
        LoadAcqConf(name, slot, projectPath);
        edit.traces.push_back(fmt::format("AcqName={} at pos {} = {}", name, columns, GetConfigurationName(slot)));
        edit.addedColumns.push_back(columns);
        ++columns;
    }
    return edit;
}

} // namespace TimeModeSlots
