#pragma once

#include "instrument/params.h"
#include "programming/ParamHelp.h"

#include <QStringList>
#include <QVector>

// The rows the parameter viewers show, built without widgets.
namespace ParamViewRows {

struct Row {
    QString name;
    QString help;
    QStringList values; // one per column after the name
};

// One row per parameter of a hardware set (title rows skipped): the value
// as param_value_to_string writes it.
QVector<Row> Hardware(param_list_t* set, const ParamHelp& help);

// One row per acquisition parameter, ten values per row (slots 0 to 9; ""
// for a free slot), matched by position. The names come from slot 0, or
// from the first used slot when slot 0 is free, so configurations held in
// later slots still show. A list shorter than ten slots throws
// std::out_of_range when it has rows to fill.
QVector<Row> Acquisition(acq_conf_slots_t* slotList, const ParamHelp& help);

} // namespace ParamViewRows
