/*
 * Turns parameter lists into viewer rows of name, help text and values. Hardware gives one value
 * per row. Acquisition takes its names from the first non-empty slot and gives one value per slot,
 * matching entries by position across slots.
 */
#include "programming/ParamViewRows.h"

#include "instrument/ParamMgt.h"

namespace ParamViewRows {

QVector<Row> Hardware(param_list_t* set, const ParamHelp& help)
{
    QVector<Row> rows;
    for (const param_def_t& p : *set) {
        // Root-type entries are title rows and get no row.
        if (p.type == PARAM_ROOT)
            continue;
        rows.append({ QString::fromStdString(p.name), help.Text(p.name),
                      { QString::fromStdString(param_value_to_string(&p)) } });
    }
    return rows;
}

QVector<Row> Acquisition(acq_conf_slots_t* slotList, const ParamHelp& help)
{
    QVector<Row> rows;
    const param_list_t* names = nullptr;
    // The loop stops at the first non-empty slot within the first ten.
    for (std::size_t s = 0; s < slotList->size() && s < ParamMgt::kAcqSlotCount && !names; ++s) {
        if (!(*slotList)[s].empty())
            names = &(*slotList)[s];
    }
    if (!names)
        return rows;
    // Entry 0 gets no row, so row r stands for entry r + 1 of every slot.
    for (std::size_t r = 1; r < names->size(); ++r)
        rows.append({ QString::fromStdString((*names)[r].name), help.Text((*names)[r].name), {} });
    // Exactly ten columns are filled, however many slots the list holds.
    for (std::size_t s = 0; s < ParamMgt::kAcqSlotCount; ++s) {
        const param_list_t& slot = slotList->at(s);
        for (int r = 0; r < rows.size(); ++r) {
            const std::size_t entry = std::size_t(r) + 1;
            // A shorter slot, such as a free one of size 0, gives "" for the rows it lacks.
            rows[r].values << (entry < slot.size() ? QString::fromStdString(param_value_to_string(&slot[entry]))
                                                   : QString());
        }
    }
    return rows;
}

} // namespace ParamViewRows
