#pragma once

#include <cctype>
#include <string>
#include <vector>

// Text files of the instrument modules: parameter files and timetables.

// Blanks separate words; they include the CR of a CR LF line end.
inline bool text_is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// False for a value that a parameter or timetable file cannot hold as it
// stands: a blank would split it and a "/" would cut it when the file is read
// back.
inline bool text_fits_file_word(const std::string& value)
{
    for (char c : value)
        if (c == '/' || text_is_blank(c))
            return false;
    return true;
}

// Reads every line of the file, each cut at its first "/" (comments start
// with "//"; no value holds "/"). False, with a report on the console under
// `reporter`'s name, when the file cannot be opened or read.
bool read_commented_lines(const std::string& path, const char* reporter, std::vector<std::string>* lines);

// Writes the file through a temporary file that replaces the old one only
// when complete. False, with a report, on failure, and the file system's
// reason in `reason` when given; the old file is then as it was.
bool write_text_file(const std::string& path, const std::string& text, const char* reporter,
                     std::string* reason = nullptr);
