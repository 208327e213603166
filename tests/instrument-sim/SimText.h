#pragma once

#include <string>
#include <vector>

namespace sim {

// The command-line grammar both sides of the simulated instrument read.

bool startsWith(const std::string& text, const std::string& prefix);
// The argument text of "<head>args;" when the line has that head.
bool argsOf(const std::string& line, const std::string& head, std::string& args);
// The fields between "," (an empty text is one empty field).
std::vector<std::string> splitFields(const std::string& text);
std::string joinFields(const std::vector<std::string>& fields);

} // namespace sim
