#pragma once

#include <QString>

// The names under which the program writes a file or builds a folder aside
// before it takes its final name in one rename, and the record of the writes
// in progress in this process. Each name is made from one form, here: its
// writer takes its name from it and the sweeps recognise it from it, so the
// two cannot drift apart, and the sweep never takes a name in use.
//
//   <folder>/.~<name>.dizovo-XXXXXX        a file written aside of <name>
//   config/.~<name>.dizovo.tmp             a configuration file waiting for its name
//   raw/.merge.dizovo-XXXXXX               a merged sequence built aside
//   raw|autocheck/.<seq>.download.dizovo-XXXXXX  a download of <seq> arriving
//   raw|autocheck/.<seq>.old.dizovo-<pid>-<n>  the copy of <seq> moved aside to be replaced
//
// The rule: a name is the program's only in its exact form and only where
// the program makes it, and only when it is what the program makes there (a
// file or a folder, never a link: a sweep never removes, renames or walks
// into a link, whatever its name). What the program writes aside, a file in
// any folder or a folder in raw/ or autocheck/, carries the mark "dizovo"
// that no operator types, so that an operator's own hidden
// ".~<name>.<six letters>" ("config/.~notes.backup"), ".merge-photos/" or
// ".SEQ_A.old-2023-06/" is never taken for one. Everything else is an
// operator's: a visible "<name>.XXXXXX" ("acq_1.txt.MyCopy"), a hidden name
// of another shape or in another folder, and the unmarked ".~<name>.XXXXXX",
// ".merge-XXXXXX", ".<seq>.download-XXXXXX" and ".<seq>.old-<pid>-<n>" that
// earlier versions wrote aside, which no sweep can tell from an operator's
// own.
class WriteAside {
public:
    // The QTemporaryFile template for a file written aside of path.
    static QString FileTemplate(const QString& path);
    // The name of the file an aside file name was written for ("" when the
    // name is none of the program's): "a.txt" for ".~a.txt.dizovo-AbCdEf".
    static QString FileTarget(const QString& fileName);

    // Where a configuration file written for path waits until it takes its
    // name (one name: the next archive of the configuration replaces it),
    // and the name a waiting file's name is for ("" when none).
    static QString StagedFile(const QString& path);
    static QString StagedTarget(const QString& fileName);

    // The QTemporaryDir template for a merged sequence built aside in the
    // project's raw folder, and whether a name in raw is one.
    static QString FolderTemplate(const QString& raw);
    static bool IsFolder(const QString& fileName);

    // The QTemporaryDir template for the folder that a download of the
    // sequence at target fills beside it, and the sequence a staging
    // folder's name is for ("" when none).
    static QString DownloadTemplate(const QString& target);
    static QString DownloadTarget(const QString& fileName);

    // The n-th name beside path under which this process moves path aside
    // to replace it, and the name that a name moved aside stood for ("" when
    // none).
    static QString MovedAside(const QString& path, int n);
    static QString MovedAsideTarget(const QString& fileName);

    // A write in progress in this process: from before its making until it
    // takes its name or is dropped, the sweep leaves every aside file of
    // target (a file's path, or FolderTemplate(raw) for folders).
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
