#include "instrument/params.h"

#include "core/PelTraceMgrChannel.h"
#include "instrument/term.h"
#include "instrument/textfile.h"


#include <fmt/format.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace {

// Numbers in files and answers never depend on the user's locale.
double ParseDouble(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Leading blanks and a sign accepted, stops at the first non-digit, no digits
// gives 0; a value past 64 bits saturates, which is out of any range here.
int64_t ParseInt64(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A double that cannot become a float (beyond its range) is out of range;
// converting it would be undefined.
bool FitsFloat(double v)
{
    return !std::isfinite(v) || std::fabs(v) <= double(FLT_MAX);
}

// Stores at most the field's room minus its NUL; the rest of the field is zeroed.
void StoreString(param_def_t* row, const std::string& value)
{
    char* field = static_cast<char*>(row->value);
    const std::size_t n = std::min<std::size_t>(value.size(), row->size ? row->size - 1 : 0);
    std::memset(field, 0, row->size);
    std::memcpy(field, value.data(), n);
}

bool IsKnownType(param_type_t t)
{
    return t <= PARAM_BOOL_INTERNAL;
}

// 1 true, 0 false, -1 none of the four words.
int ParseBool(const std::string& word)
{
    if (word == "false" || word == "0")
        return 0;
    if (word == "true" || word == "1")
        return 1;
    return -1;
}

bool IntInRange(const param_def_t* row, int64_t v)
{
    return v >= int64_t(row->min) && v <= int64_t(row->max);
}

// Compared as the float it is stored in, so the documented bounds (0.001) hold.
bool FloatInRange(const param_def_t* row, double v)
{
    if (std::isnan(v) || !FitsFloat(v))
        return false;
    const float f = float(v);
    return row->min <= f && f <= row->max;
}

bool StringLengthInRange(const param_def_t* row, const std::string& v)
{
    return double(v.size()) >= double(row->min) && double(v.size()) <= double(row->max);
}

// The first blank-separated word of text[from, to).
std::string FirstWord(const std::string& text, std::size_t from, std::size_t to)
{
    while (from < to && text_is_blank(text[from]))
        ++from;
    std::size_t end = from;
    while (end < to && !text_is_blank(text[end]))
        ++end;
    return text.substr(from, end - from);
}

std::string TypeText(const param_def_t& row)
{
    switch (row.type) {
    case PARAM_INT:
        return fmt::format("Integer type, range: {} to {}", int64_t(row.min), int64_t(row.max));
    case PARAM_INT_INTERNAL:
        return "Internal integer type, do not edit";
    case PARAM_FLOAT:
        return fmt::format("Float type, range: {:g} to {:g}", double(row.min), double(row.max));
    case PARAM_FLOAT_INTERNAL:
        return "Internal float type, do not edit";
    case PARAM_STRING:
        return fmt::format("String type, length range: {} to {} characters", int64_t(row.min), int64_t(row.max));
    case PARAM_STRING_INTERNAL:
        return "Internal string type, do not edit";
    case PARAM_BOOL:
        return "Boolean type, range: [0;1] or [false;true]";
    default:
        return "Internal boolean type, do not edit";
    }
}

struct Stored {
    enum Status { Ok, Ignored, UnknownType, IntRange, FloatRange, StringLength, StringChars, BoolWord } status;
    int64_t intValue = 0;
    double floatValue = 0;
};

} // namespace

bool param_string_allowed(const std::string& value)
{
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ',' || c == ';' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

namespace {

// Sets one public row from text with the range rules; nothing is stored unless
// the result is Ok. Title and internal rows are Ignored.
Stored StoreFromText(param_def_t* row, const std::string& text)
{
    switch (row->type) {
    case PARAM_INT: {
        // Compared before it is narrowed: a text beyond 32 bits never wraps into range.
        const int64_t v = ParseInt64(text);
        if (!IntInRange(row, v))
            return {Stored::IntRange, v, 0};
        *static_cast<int32_t*>(row->value) = int32_t(v);
        return {Stored::Ok};
    }
    case PARAM_FLOAT: {
        const double v = ParseDouble(text);
        if (!FloatInRange(row, v))
            return {Stored::FloatRange, 0, v};
        *static_cast<float*>(row->value) = float(v);
        return {Stored::Ok};
    }
    case PARAM_STRING:
        if (!StringLengthInRange(row, text))
            return {Stored::StringLength};
        if (!param_string_allowed(text))
            return {Stored::StringChars};
        StoreString(row, text);
        return {Stored::Ok};
    case PARAM_BOOL: {
        const int b = ParseBool(text);
        if (b < 0)
            return {Stored::BoolWord};
        *static_cast<uint8_t*>(row->value) = uint8_t(b);
        return {Stored::Ok};
    }
    default:
        return {IsKnownType(row->type) ? Stored::Ignored : Stored::UnknownType};
    }
}

// Reads one value of an instrument answer, without range tests: the
// instrument's own values are taken as they are, but never wrapped, never
// past their field and never holding a separator or a control character.
Stored StoreFromAnswer(param_def_t* row, const std::string& value)
{
    switch (row->type) {
    case PARAM_INT:
    case PARAM_INT_INTERNAL: {
        const int64_t v = ParseInt64(value);
        if (!FitsInt32(v))
            return {Stored::IntRange, v, 0};
        *static_cast<int32_t*>(row->value) = int32_t(v);
        return {Stored::Ok};
    }
    case PARAM_FLOAT:
    case PARAM_FLOAT_INTERNAL: {
        const double v = ParseDouble(value);
        if (!FitsFloat(v))
            return {Stored::FloatRange, 0, v};
        *static_cast<float*>(row->value) = float(v);
        return {Stored::Ok};
    }
    case PARAM_STRING:
    case PARAM_STRING_INTERNAL:
        if (!param_string_allowed(value))
            return {Stored::StringChars};
        if (value.size() >= row->size) {
            PelTraceMgrChannel::Default()->Trace("ParamMgt", PelTraceMgrLevel::Warning,
                                                 "get_params_from_string: value of %s cut to %u characters",
                                                 row->name.c_str(), unsigned(row->size - 1));
        }
        StoreString(row, value);
        return {Stored::Ok};
    case PARAM_BOOL:
    case PARAM_BOOL_INTERNAL: {
        const int b = ParseBool(value);
        if (b >= 0) // any other word leaves the value as it was
            *static_cast<uint8_t*>(row->value) = uint8_t(b);
        return {Stored::Ok};
    }
    default:
        return {Stored::UnknownType};
    }
}

// What went wrong with a value, in the words of every report; null for Ok
// and Ignored.
const char* ProblemText(Stored::Status status)
{
    switch (status) {
    case Stored::Ok:
    case Stored::Ignored:
        return nullptr;
    case Stored::UnknownType:
        return "Unknown parameter type for";
    case Stored::IntRange:
        return "Out of range value for integer";
    case Stored::FloatRange:
        return "Out of range value for float";
    case Stored::StringLength:
        return "Out of range length for string";
    case Stored::StringChars:
        return "Forbidden character (',' ';' or control) in string";
    case Stored::BoolWord:
        return "Out of range value for boolean";
    }
    return nullptr;
}

// Reports what Store* found, as the readers word it; false when the reading
// must stop (a value that failed), true when it goes on.
bool ReportStored(Stored::Status status, const char* fn, const std::string& name)
{
    const char* problem = ProblemText(status);
    if (!problem)
        return true;
    if (status == Stored::UnknownType) {
        term_print("\n[WARNING]: (%s) %s %s !\n", fn, problem, name.c_str());
        return true;
    }
    term_print("\n[ERROR]: (%s) %s %s !\n", fn, problem, name.c_str());
    return false;
}

} // namespace

int get_params_from_file(const std::string& path, param_list_t* set)
{
    static const char* const fn = "get_params_from_file";
    if (set->empty()) {
        term_print("\n[ERROR]: (%s) Input parameters map is empty !\n", fn);
        return -1;
    }
    std::vector<std::string> lines;
    if (!read_commented_lines(path, fn, &lines))
        return -1;
    int count = 0;
    for (const std::string& line : lines) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = FirstWord(line, 0, eq);
        const std::string value = FirstWord(line, eq + 1, line.size());
        if (name.empty() || value.empty())
            continue;

        param_def_t* row = find_param(name, set);
        if (!param_found(set, row)) {
            term_print("\n[WARNING]: (%s) Unknown parameter %s !\n", fn, name.c_str());
            continue;
        }
        // Title and internal rows are Ignored without a report.
        const Stored::Status status = StoreFromText(row, value).status;
        if (!ReportStored(status, fn, name))
            return -1;
        count += status == Stored::Ok;
    }
    return count;
}

bool write_params_to_file(const std::string& path, param_list_t* set, std::string* reason)
{
    static const char* const fn = "write_params_to_file";
    if (set->empty()) {
        term_print("\n[ERROR]: (%s) Input parameters map is empty !\n", fn);
        if (reason)
            *reason = "no parameters to write";
        return false;
    }
    std::string text = "// " + set->front().name + " :\n\n";
    for (std::size_t i = 1; i < set->size(); ++i) {
        const param_def_t& row = (*set)[i];
        if (!IsKnownType(row.type) || row.type == PARAM_ROOT) {
            ReportStored(Stored::UnknownType, fn, row.name);
            continue;
        }
        text += "// Parameter name: " + row.name + ", " + TypeText(row) + "\n";
        text += "// Description: " + row.description + "\n";
        text += row.name + " = " + param_value_to_string(&row) + "\n\n";
    }
    return write_text_file(path, text, fn, reason);
}

int get_params_from_string(const std::string& input, const std::string& prefix, param_list_t* set)
{
    static const char* const fn = "get_params_from_string";
    if (set->empty()) {
        term_print("\n[ERROR]: (%s) Input parameters map is empty !\n", fn);
        return -1;
    }
    std::size_t pos = 0;
    if (!prefix.empty()) {
        pos = input.find(prefix);
        if (pos == std::string::npos) {
            term_print("\n[ERROR]: (%s) Prefix \" %s \" not found !\n", fn, prefix.c_str());
            return -1;
        }
        pos += prefix.size();
    }
    int count = 0;
    for (std::size_t i = 1; i < set->size(); ++i) {
        param_def_t* row = &(*set)[i];
        const std::size_t sep = input.find_first_of(",;", pos);
        if (sep == std::string::npos) {
            term_print("\n[ERROR]: (%s) Input string has an invalid format, or not enough parameters !\n", fn);
            return -1;
        }
        const std::string value = input.substr(pos, sep - pos);
        pos = sep + 1;
        const Stored::Status status = StoreFromAnswer(row, value).status;
        if (!ReportStored(status, fn, row->name))
            return -1;
        count += status == Stored::Ok;
    }
    return count;
}

std::string write_params_to_string(const std::string& prefix, param_list_t* set)
{
    std::string out = prefix;
    bool any = false;
    for (const param_def_t& row : *set) {
        switch (row.type) {
        case PARAM_ROOT:
        case PARAM_INT_INTERNAL:
        case PARAM_FLOAT_INTERNAL:
        case PARAM_STRING_INTERNAL:
        case PARAM_BOOL_INTERNAL:
            continue;
        case PARAM_INT:
            out += std::to_string(*static_cast<const int32_t*>(row.value));
            break;
        case PARAM_FLOAT:
            out += fmt::format("{:.6f}", double(*static_cast<const float*>(row.value)));
            break;
        case PARAM_STRING:
            out += param_value_to_string(&row);
            break;
        case PARAM_BOOL:
            out += *static_cast<const uint8_t*>(row.value) ? "1" : "0";
            break;
        default:
            ReportStored(Stored::UnknownType, "write_params_to_string", row.name);
            continue;
        }
        out += ',';
        any = true;
    }
    if (any)
        out.pop_back();
    return out;
}

std::string set_param_from_string(param_def_t* row, const std::string& text)
{
    const Stored r = StoreFromText(row, text);
    const char* problem = ProblemText(r.status);
    if (!problem)
        return std::string();
    std::string message = std::string(problem) + " " + row->name;
    if (r.status == Stored::IntRange)
        message += fmt::format(" : {}<={}<={}", int64_t(row->min), r.intValue, int64_t(row->max));
    else if (r.status == Stored::FloatRange)
        message += fmt::format(" : {:g}<={:g}<={:g}", double(row->min), r.floatValue, double(row->max));
    return message;
}

std::string GetParamAsText(param_list_t* set, const std::string& name)
{
    const param_def_t* row = find_param(name, set);
    if (!param_found(set, row)) {
        term_print("\n[WARNING]: (%s) GetParamAsText Unknown parameter  %s !\n", "GetParamAsText", name.c_str());
        return "Missing parameter " + name;
    }
    return param_value_to_string(row);
}

std::string SetParamFromText(param_list_t* set, const std::string& name, const std::string& text)
{
    param_def_t* row = find_param(name, set);
    if (!param_found(set, row)) {
        term_print("\n[WARNING]: (%s) SetParamFromText Unknown parameter  %s !\n", "SetParamFromText", name.c_str());
        return "Missing parameter " + name;
    }
    return set_param_from_string(row, text);
}
