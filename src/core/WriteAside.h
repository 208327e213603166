#pragma once

#include <QString>

// The names under which the program writes a file or builds a folder aside
// before it takes its final name in one rename, and the record of the writes
// in progress in this process. The writers take their temporary names from
// here and the sweep at a project's opening recognises them from here, so
// the two cannot drift apart, and the sweep never takes a name in use.
//
//   folder/.~<name>.XXXXXX        a file written aside of folder/<name>
//   folder/.~<name>.XXXXXX.lock   the lock the settings writer keeps beside it
//   folder/.~<name>.XXXXXX.XXXXXX the settings writer's own file aside of it
//   folder/.merge-XXXXXX          a folder built aside (a merged sequence)
//
// Only these hidden forms are the program's: a visible "<name>.XXXXXX" is an
// operator's copy ("acq_1.txt.MyCopy"), whatever its letters.
class WriteAside {
public:
    // The QTemporaryFile template for a file written aside of path.
    static QString FileTemplate(const QString& path);
    // The QTemporaryDir template for a folder built aside in parent.
    static QString FolderTemplate(const QString& parent);

    // The name of the file an aside file name was written for ("" when the
    // name is none of the program's): "a.txt" for ".~a.txt.AbCdEf" and its
    // ".lock".
    static QString FileTarget(const QString& fileName);
    static bool IsLock(const QString& fileName);
    static bool IsFolder(const QString& fileName);

    // A write in progress in this process: from before its making until it
    // takes its name or is dropped, the sweep leaves every aside file of
    // target (a file's path, or FolderTemplate(parent) for folders).
    class Claim {
    public:
        explicit Claim(const QString& target);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        QString key;
    };
    // Whether the aside file or folder name in folder belongs to a write in
    // progress in this process.
    static bool InUse(const QString& folder, const QString& name);
};
