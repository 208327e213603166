#pragma once

#include <string>

// Writes a text file of the instrument modules (parameter file, timetable)
// through a temporary file that replaces the old one only when complete.
// Failures are reported on the console with `reporter` as the function name
// ("Cannot open file %s !"); the old file is then as it was.
bool write_text_file(const std::string& path, const std::string& text, const char* reporter);
