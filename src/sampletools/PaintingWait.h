#pragma once

#include <functional>

// Runs work on a thread of its own while the calling (GUI) thread keeps
// painting but handles no user input: a wait message stays drawn and a
// second click cannot start a nested refresh or merge.
namespace PaintingWait {
void Run(const std::function<void()>& work);
// Lets what is pending paint, without running any user input.
void Paint();
}
