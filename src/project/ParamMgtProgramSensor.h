#pragma once

// The programming forms' entry: programs the current configuration into the
// instrument under the wait cursor and tells the operator how it went.
namespace ParamMgt {

// Archives the project's configuration files, sends the current
// configuration and shows "Programmation Done" or "Programmation error".
// True on success. GUI thread.
bool ProgramSensor();

} // namespace ParamMgt
