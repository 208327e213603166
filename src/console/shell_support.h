#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// What the shell's handlers share.

// One-try reads a console command waits for an answer the instrument gives
// at once (about 5 s).
constexpr int kShellAnswerReads = 50;

// True when the first word is exactly "help".
bool shell_wants_help(const std::vector<std::string>& args);
// Prints each line with its own term_print call.
void shell_print_lines(std::initializer_list<const char*> lines);

// folder + "/" + a typed or listed name as a local path (for the file
// system's calls), checked as a name from outside; "" with an [ERROR] line
// under handler's name when it is refused.
std::string shell_local_path(const char* handler, const std::string& folder, const std::string& name);

// Prints "\n" + tag + ": Initializing Processing Unit...", then enters
// supervisor mode and powers the processing unit (and brings its Ethernet
// link up); "PU is ready!" on success, else "Failed.\n" and false.
bool shell_start_processing_unit(const char* tag, bool ethLink);

// Waits (bounded) for the answer to the command just sent; "" with an
// [ERROR] line naming the command when none came.
std::string shell_wait_answer(const char* handler, const char* command, int reads = kShellAnswerReads);
