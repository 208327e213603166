#pragma once

#include <QString>

// Files that ship with the program (data/: templates, help texts, models):
// looked up in the working directory first, then next to the executable, so
// the program starts from any directory.
namespace DataFile {

// The absolute path of the first existing file named `relative` ("templates/
// HW_CTD_template.txt"); empty when neither place holds it.
QString Find(const QString& relative);

} // namespace DataFile
