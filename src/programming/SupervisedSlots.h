#pragma once

#include <QString>

// The ten working slots of the SUPERVISED mode: the project's own
// config/ACQ_SUP*.txt files (matched and sorted without regard to case, the
// first ten), then the SUPERVISED template for the remaining slots, each
// named ACQ_SUP_<slot number, two digits> or, when a project file already
// uses that name, the next number that no slot uses: names never repeat, so
// no archived configuration file replaces another.
namespace SupervisedSlots {

extern const char* const kTemplate; // "templates/ACQ_SUP_template.txt"

// Fills ParamMgt::WorkAcqConf. Throws std::runtime_error "Unable to load
// file <path>" when a file or the template cannot be loaded.
void Load(const QString& projectPath);

} // namespace SupervisedSlots
