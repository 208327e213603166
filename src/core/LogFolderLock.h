#pragma once

#include <QString>

// The log files of one folder belong to one running program: two writers
// never share a file, and a second program would rotate the first one's logs
// under it. An advisory lock (flock) on the folder itself, so that nothing is
// written to take it; the system drops it with the process, however that ends.
class LogFolderLock {
public:
    // Takes the lock on folder for the rest of the process. False, with why,
    // only when another running program holds it. A folder that cannot be
    // locked for another reason (a file system without locks) is not
    // refused: the result is true and why says what went wrong.
    static bool Take(const QString& folder, QString* why);
};
