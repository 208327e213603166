#pragma once

#include <QString>

class CThWorker;

// The instrument's work of the worker: reading the instrument's file list
// into g_SdSequences and downloading one listed sequence into a project.
// Both run on the worker thread, which holds the instrument for them.
class SequenceRetrieval {
public:
    // Reads "tree.txt" (rebuilt by the instrument first when treeUpdate) and
    // replaces g_SdSequences with it. g_NetworkError is set unless the
    // listing arrived whole, whatever step failed; false then, with why.
    static bool RetrieveFileList(bool treeUpdate, QString* why = nullptr);

    // Downloads the listed sequence into projectPath/raw/<sequence> (the
    // instrument's AUTOCHECK folder into projectPath/autocheck/<yyyyMMdd_hhmm>):
    // data file, synthetic file and "images.zip", raw frames converted to
    // PNG. The files arrive in a hidden folder beside the destination, which
    // takes the sequence's name only when everything arrived and reached the
    // disk; otherwise it goes and the project is as it was (an earlier copy
    // kept, or none). True when complete; else why says what failed.
    static bool RetrieveSequence(const QString& projectPath, const QString& sequence, QString* why = nullptr);

    // What downloads cut off by the end of the program left in the project's
    // raw and autocheck folders: a copy moved aside to be replaced takes its
    // name back (when the name is free), hidden staging folders go. The
    // folders of a download the worker has queued or runs are left alone.
    // Each download does this first; the project's opening does it too.
    static void RemoveLeftovers(const QString& projectPath, const CThWorker* worker);

    // GUI thread: the next download first powers the processing unit and
    // opens its Ethernet link, on the worker.
    static void RequestUnitSetup();

    // The worker's rows "sdlist", "treeupdatesdlist" and "retrievefromsensor".
    static void RegisterTasks();
};
