#pragma once

#include <QString>

#include <sys/types.h>

// A folder that belongs to one running program: an advisory lock (flock) on
// the folder itself, so that nothing is written to take it; close-on-exec,
// and dropped by the system with the process, however that ends. The
// folders this process holds are known to it: taking one again (a project
// opened again, or one a job of this program still works in) is no refusal.
class FolderLock {
public:
    enum class Outcome {
        Taken,         // held by this process now
        HeldElsewhere, // another running program holds it
        NotLockable,   // not held: the folder cannot be locked (a file system without locks)
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Lets go of what this object held, then takes folder. With
    // NotLockable, why receives the system's reason.
    Outcome Take(const QString& folder, QString* why = nullptr);
    // The folder is free again once no object of this process holds it.
    void Release();
    // The folder stays held until the process ends, whatever becomes of
    // this object.
    void KeepUntilTheProcessEnds() { held = false; }

    // Tests: every lock taken from now on fails as on a file system without
    // locks, with the system's code (ENOLCK); 0 gives the system's lock back.
    static void FailLocksWith(int systemCode);

private:
    bool held = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The log files of one folder belong to one running program: two writers
// never share a file, and a second program would rotate the first one's logs
// under it.
class LogFolderLock {
public:
    // Takes the lock on folder for the rest of the process. False, with why,
    // only when another running program holds it. A folder that cannot be
    // locked for another reason (a file system without locks) is not
    // refused: the result is true and why says what went wrong.
    static bool Take(const QString& folder, QString* why);
};
