/*
 * Turns each typed console line into either a raw instrument exchange or a call to a shell command
 * handler. console_send_line trims and classifies the line with parse_command_line, which splits
 * words with next_token. A raw "$...;" line is sent under a ShellInstrument lock and its answer
 * printed. Any other line goes to run_shell_command, which finds the handler in shell_commands and
 * reports unknown words and handler failures. help_function lists or delegates through its own
 * fresh table from get_shell_commands, and console_read_serial prints waiting answers with
 * single-try reads while it holds the lock.
 */
#include "console/shell.h"

#include "console/ShellInstrument.h"
#include "console/shell_handlers.h"
#include "console/shell_support.h"
#include "instrument/comm.h"
#include "instrument/term.h"

// Looked up by run_shell_command; help_function reads get_shell_commands instead, so its listing
// does not depend on this table having been filled.
std::map<std::string, shell_command_t> shell_commands;

namespace {

bool isSeparator(char c)
{
    return c == ' ' || c == '\t';
}

// One raw line's answer may take this many silent reads to begin (about 10 s).
constexpr unsigned kRawAnswerTries = 100;

} // namespace

std::string next_token(const std::string& line, std::size_t pos, std::size_t& next)
{
    // Example: in "getfile  a", the word "getfile" leaves next at 7; the call from 8 skips the
    // second blank, returns "a" and sets next to npos.
    while (pos < line.size() && isSeparator(line[pos]))
        ++pos;
    std::size_t end = pos;
    while (end < line.size() && !isSeparator(line[end]))
        ++end;
    next = end < line.size() ? end : std::string::npos;
    return line.substr(pos, end - pos);
}

int parse_command_line(std::string& line, std::string& command, std::vector<std::string>& args)
{
    command.clear();
    args.clear();
    // A line of only blanks and tabs has no first non-separator, so it is ignored with command and
    // args left cleared.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    const std::size_t last = line.find_last_not_of(" \t");
    // Trimming comes first so that "  $X;  " is still recognised as raw and is sent without its
    // surrounding blanks.
    line = line.substr(first, last - first + 1);
    if (line.front() == '$' && line.back() == ';')
        return 2;

    std::size_t next = 0;
    command = next_token(line, 0, next);
    // Each call starts one past the separator that ended the previous word; because the line is
    // trimmed, its last word reaches the end and sets next to npos.
    while (next != std::string::npos)
        args.push_back(next_token(line, next + 1, next));
    return 1;
}

std::map<std::string, shell_command_t> get_shell_commands()
{
    return {
        {"acqconf", {acqconf_function, "Manage KALMIRA acquisition configurations"}},
        {"clear", {clear_function, "Clear this terminal"}},
        {"datareq", {datareq_function, "Display synthetic data from last KALMIRA acquisition"}},
        {"getfile", {getfile_function, "Download a file from KALMIRA SD card"}},
        {"help", {help_function, "Display help on available commands"}},
        {"hwconf", {hwconf_function, "Manage KALMIRA hardware configuration"}},
        {"pt", {pt_function, "Send a 'pt' message to KALMIRA"}},
        {"pu", {PU_function, "Power on/off the processing unit"}},
        {"reboot", {reboot_function, "Reboot KALMIRA software"}},
        {"rtcsync", {rtcsync_function, "Synchronize KALMIRA clock with this system time"}},
        {"sddump", {sddump_function, "Download a list of files from KALMIRA SD card"}},
        {"sdformat", {sdformat_function, "Format KALMIRA SD card"}},
        {"sdlist", {sdlist_function, "Update and download the file list from KALMIRA SD card"}},
        {"su", {SU_function, "Put KALMIRA into Super-User mode"}},
        {"timetable", {timetable_function, "Manage KALMIRA time programming configuration"}},
        {"user", {USER_function, "Switch KALMIRA back to User mode"}},
    };
}

bool help_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[HELP]: help command help", "\n\tDescription : Display help on available commands",
                           "\n\tUsages :",
                           "\n\t\thelp - Display all KalOS available commands, with a brief description",
                           "\n\t\thelp <command> - Display detailed help on command <command>", "\n"});
        return true;
    }
    const std::map<std::string, shell_command_t> table = get_shell_commands();
    if (args.empty()) {
        term_print("\n[HELP]:\033[10GCommand\033[25GDescription\n\n");
        // Rows alternate bright green and bright white; \033[10G and \033[25G move the cursor to
        // columns 10 and 25 to align the columns, and \033[m resets the colour.
        bool green = true;
        for (const auto& row : table) {
            term_print("%s\033[10G%s\033[25G%s\033[m\n", green ? "\033[92m" : "\033[97m", row.first.c_str(),
                       row.second.description.c_str());
            green = !green;
        }
        return true;
    }
    const auto it = table.find(args[0]);
    if (it == table.end()) {
        term_print("\n[HELP]: Unknown command \"%s\" !\n", args[0].c_str());
        return false;
    }
    // The handler receives only the word "help" in place of the typed words, and its result
    // becomes help's result.
    std::vector<std::string> helpOnly{"help"};
    return it->second.function(helpOnly);
}

void run_shell_command(const std::string& command, std::vector<std::string>& args)
{
    const auto it = shell_commands.find(command);
    if (it == shell_commands.end()) {
        term_print("\n[ZarUZazad]: Unknown command \"%s\" !\n", command.c_str());
        return;
    }
    if (!it->second.function(args))
        term_print("\n[KalOS]: Command %s returned an error !\n", command.c_str());
}

void console_send_line(const std::string& typed)
{
    std::string line = typed;
    std::string command;
    std::vector<std::string> args;
    // line is a copy because parse_command_line trims it in place; only the raw case uses the
    // trimmed text.
    switch (parse_command_line(line, command, args)) {
    case 2: {
        // Only raw lines take the lock here; the shown handlers that talk to the instrument try it
        // themselves.
        ShellInstrument instrument("ZarUZazad");
        if (!instrument)
            return;
        // The line goes through "%s", so a percent sign typed in it is sent as it stands.
        if (!send_message("%s", line.c_str())) {
            term_print("Error performing the COM port write operation");
            return;
        }
        term_print("[Raw]%s", read_answer(kRawAnswerTries).c_str());
        return;
    }
    case 1:
        run_shell_command(command, args);
        return;
    default:
        return;
    }
}

void console_read_serial()
{
    // A busy instrument ends the command before any read.
    ShellInstrument instrument("ZarUZazad");
    if (!instrument)
        return;
    // A closed port answers at once with nothing, and so does a line whose
    // answer was cut for never going quiet: the empty answer ends the loop as
    // a silent read does.
    for (;;) {
        const std::string answer = read_answer(1);
        if (answer.empty())
            break;
        term_print("[Raw]%s", answer.c_str());
    }
}
