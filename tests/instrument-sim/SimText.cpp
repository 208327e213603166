/*
 * Helpers that cut a command line into its head and comma-separated fields and join fields back.
 */
#include "SimText.h"

namespace sim {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool argsOf(const std::string& line, const std::string& head, std::string& args)
{
    // Needs the ';' after the head: "$X:1,2;" with head "$X:" gives "1,2", and "$X:;" gives an
    // empty text.
    if (!startsWith(line, head) || line.size() < head.size() + 1 || line.back() != ';')
        return false;
    args = line.substr(head.size(), line.size() - head.size() - 1);
    return true;
}

std::vector<std::string> splitFields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // At the last field comma is npos and the substring runs to the end, so "a,,b" gives three
        // fields.
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return fields;
}

std::string joinFields(const std::vector<std::string>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += fields[i];
    }
    return out;
}

} // namespace sim
