#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The console's command shell "ZarUZazad": a typed line is either a raw
// instrument command ("$...;", sent unchanged) or one of the shell's
// commands, run by its handler. Everything runs on the GUI thread and prints
// through term_print.

// A command handler: the words after the command word; false on an error
// (the handler has printed why).
using shell_function_t = bool (*)(std::vector<std::string>& args);

struct shell_command_t {
    shell_function_t function = nullptr;
    std::string description; // the line "help" lists
};

// The terminal's table, keyed by command word (byte order, so listings are
// alphabetical); filled when the terminal first opens.
extern std::map<std::string, shell_command_t> shell_commands;

// The word that starts at or after pos (blanks and tabs separate words;
// nothing is quoted); next receives the index of the separator that ends it,
// or npos when it runs to the end of the line.
std::string next_token(const std::string& line, std::size_t pos, std::size_t& next);

// 0: empty or blank line; 2: raw instrument command; 1: shell command, split
// into command and args. For 1 and 2, line becomes its trimmed form.
int parse_command_line(std::string& line, std::string& command, std::vector<std::string>& args);

// A fresh table of the shell's sixteen commands.
std::map<std::string, shell_command_t> get_shell_commands();

bool help_function(std::vector<std::string>& args);

// Runs a shell command from shell_commands; prints the unknown-command or
// the error line.
void run_shell_command(const std::string& command, std::vector<std::string>& args);

// The terminal's Send after its echo: classifies the typed Latin-1 text and
// sends a raw command (printing its answer) or runs a shell command.
void console_send_line(const std::string& typed);

// The terminal's Read Serial Port: prints each answer the line delivers until
// one read stays silent (or brings nothing, as on a closed port).
void console_read_serial();
