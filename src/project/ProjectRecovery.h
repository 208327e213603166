#pragma once

#include <QString>

class CThWorker;
class Project;

// What a kill between two steps of the program's own operations leaves in a
// project is finished or undone here, before anything reads the project.
// Only what the program's own names prove its own is touched, never an
// operator's file. GUI thread.
class ProjectRecovery {
public:
    // Everything below and the leftovers of cut downloads, merges (the half
    // renamed sources) and configuration archives (their staged files), for
    // the project just opened (its sample table read). Called by Project::Load
    // for the GUI's project; tasks the worker has queued or runs keep theirs.
    static void AfterInterruptedOperations(const Project& project, const CThWorker* worker);

    // Sample results that are to go once the sample table no longer points
    // at them are first moved aside, to a hidden name beside them
    // ("." + name + ".discarded", then "-1", "-2"... when taken). Returns
    // that name, or an empty text with the reason.
    static QString SetAside(const QString& path, QString* error = nullptr);
    // Puts what SetAside moved back under its name; false when that fails.
    static bool PutBack(const QString& aside, const QString& path);

    // What SetAside left under "vindata" when a save or a delete of a sample
    // was cut: a sample's archives set aside by a save go (the table they
    // matched is gone or going); a sample's folder set aside by a delete
    // takes its name back while the table still holds the sample, and goes
    // once the table no longer names it.
    static void SweepSampleResults(const Project& project);
};
