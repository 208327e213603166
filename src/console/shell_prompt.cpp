/*
 * Keeps one process-wide prompt callback. shell_ask passes the question to it and strips blanks
 * from the reply; with no callback installed, every question is answered with "".
 */
#include "console/shell_prompt.h"

#include <utility>

namespace {
shell_prompt_t g_prompt;

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    // The search for the last non-blank character is made only after the first one was found, so
    // last ≥ first holds here.
    return text.substr(first, last - first + 1);
}
}

void shell_set_prompt(shell_prompt_t prompt)
{
    g_prompt = std::move(prompt);
}

std::string shell_ask(const std::string& question)
{
    return g_prompt ? trimmed(g_prompt(question)) : std::string();
}
