#pragma once

#include <optional>
#include <string>

namespace sim {

// One fault of a test's script: applies to the command lines that begin with
// `prefix` ("" = every line), for the next `count` of them (-1 = all). The
// first rule that matches a line is used; rules are checked in the order they
// were added.
//
//   sim.addRule(SimRule("$SU;").silence().times(2));    // two lost "$SU;"
//   sim.addRule(SimRule("$VERSION").answer("$VERSION:X,2020;\n"));
//   sim.addRule(SimRule("$HWCONFread").split(30));       // 30 ms pause mid-answer
struct SimRule {
    std::string prefix;
    int count = -1;
    bool silent = false;
    // Replaces the instrument's answer; the command is then not carried out.
    std::optional<std::string> replacement;
    int delayMs = 0;
    // >= 0: the answer goes out in two pieces with this pause between them.
    int splitPauseMs = -1;
    // Bytes in the first piece; 0 = half the answer.
    std::size_t splitAt = 0;

    explicit SimRule(std::string commandPrefix)
        : prefix(std::move(commandPrefix))
    {
    }
    SimRule& times(int n)
    {
        count = n;
        return *this;
    }
    SimRule& silence()
    {
        silent = true;
        return *this;
    }
    SimRule& answer(std::string text)
    {
        replacement = std::move(text);
        return *this;
    }
    SimRule& delay(int ms)
    {
        delayMs = ms;
        return *this;
    }
    SimRule& split(int pauseMs, std::size_t atByte = 0)
    {
        splitPauseMs = pauseMs;
        splitAt = atByte;
        return *this;
    }
};

} // namespace sim
