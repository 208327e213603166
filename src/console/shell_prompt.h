#pragma once

#include <functional>
#include <string>

// How a running console command asks the operator for a confirmation. The
// terminal installs its modal prompt; tests install their own answers.
// Without one, every question is answered with "" (declined).
using shell_prompt_t = std::function<std::string(const std::string& question)>;

void shell_set_prompt(shell_prompt_t prompt);
// The operator's answer, blanks around it removed; "" when cancelled.
std::string shell_ask(const std::string& question);
