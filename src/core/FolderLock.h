#pragma once

#include <QString>

#include <sys/types.h>

// A folder or a file that belongs to one running program: an advisory lock
// (flock) on it, close-on-exec, and dropped by the system with the process,
// however that ends. A project is held on its folder itself, which nothing
// else locks and which cannot be swapped under a running program without
// the project going with it. The things this process holds are known to it:
// taking one again (a project opened again, or one a job of this program
// still works in) is no refusal.
class FolderLock {
public:
    enum class Outcome {
        Taken,         // held by this process now
        HeldElsewhere, // another running program holds it
        NotLockable,   // not held: it cannot be locked (a file system without locks)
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
    // The same for a lock file of the program's own, made (empty) when
    // missing, never written. A link at its name is not followed, nor is
    // anything opened there that is not a regular file (a FIFO, a folder).
    Outcome TakeFile(const QString& file, QString* why = nullptr);
    // The folder or file is free again once no object of this process
    // holds it.
    void Release();
    // What this object holds stays held until the process ends, whatever
    // becomes of this object.
    void KeepUntilTheProcessEnds() { held = false; }

    // Tests: every lock taken from now on (of only that path, when given)
    // fails with the system's code (ENOLCK, EACCES), either before anything
    // is opened or made, as in a folder that cannot be read or written, or
    // at the lock itself once opened, as on a file system without locks;
    // 0 gives the system's lock back.
    enum class FailAt { Opening, Locking };
    static void FailLocksWith(int systemCode, const QString& only = QString(), FailAt at = FailAt::Opening);

private:
    Outcome TakePath(const QString& path, bool file, QString* why);

    bool held = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The log files of one folder belong to one running program: two writers
// never share a file, and a second program would rotate the first one's logs
// under it. The lock stands on a file of the logs' own beside them, never
// rotated, renamed or removed, so that it never holds the folder itself: a
// program started from inside a project holds its log files, not the
// project.
class LogFolderLock {
public:
    // The lock file of the log files in folder: DIZovo.log.lock.
    static QString LockFile(const QString& folder);

    // Takes the log files of folder for the rest of the process. False, with
    // why, only when another running program holds them. A folder where
    // they cannot be locked for another reason (a file system without
    // locks, a read-only folder without the lock file, something that is
    // not a file at its name, an empty folder: the working folder removed
    // since) is not refused: the result is true and why says what went
    // wrong.
    static bool Take(const QString& folder, QString* why);
};
