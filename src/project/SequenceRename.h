#pragma once

#include <QString>
#include <QStringList>

class CThWorker;

// Renames a raw sequence of a project: its data file first (<from>_data.txt
// becomes <to>_data.txt), then its folder. The merge marks its sources so
// with "_UsedForMerge" and takes the mark off again. A kill between the two
// renames leaves a folder whose data file already bears the other name;
// FinishInterrupted completes such a rename, or undoes it when the new name
// is taken. A merge whose new folder took its name before all its sources
// were marked is finished the same way. No widget.
class SequenceRename {
public:
    // "_UsedForMerge"
    static QString UsedSuffix();

    // Why raw/from cannot become raw/to, in the operator's words; empty when it can.
    static QString Refusal(const QString& raw, const QString& from, const QString& to);
    // Renames raw/from to raw/to, data file then folder, each on the disk
    // before the next; a failed folder rename puts the file back. False with
    // the reason.
    static bool Rename(const QString& raw, const QString& from, const QString& to, QString* error);

    // The hidden file a merge leaves in its new folder until every source it
    // renames bears the suffix (".Merge.marking"); the folder's "Merge.log"
    // names the sources.
    static QString MergeMarkingName();

    // Finds under projectPath/raw the folders F without F_data.txt whose only
    // data file G_data.txt names the same sequence up to "_UsedForMerge"
    // (what a rename stopped between its two steps leaves), and renames the
    // folder G, or, when G is taken, the data file back to F_data.txt (a
    // data file that is a link included: where it leads does not change). A
    // folder that a queued or running task of the worker holds is left
    // alone, and so is a linked folder, whatever its name. Then, for each
    // folder holding MergeMarkingName(), marks the sources that its
    // "Merge.log" names and that are not yet marked, and removes the file
    // once none is left (a source that a task holds, that is a link, or
    // whose rename fails, keeps it for the next time; a link is named in a
    // Warning each time, with what to rename by hand). Returns what it did,
    // one line per sequence (also traced).
    static QStringList FinishInterrupted(const QString& projectPath, const CThWorker* worker = nullptr);
};
