#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>

class CThWorker;

// One sequence of the instrument's file listing. Paths are the instrument's
// bytes; folder ends in '/', the others are relative to it.
struct SdSequenceInfo {
    QByteArray folder; // empty until a data file is listed: not downloadable
    QByteArray dataFile;
    QByteArray syntheticFile;
    QList<QByteArray> imageFiles; // ".vig" and ".raw", in listing order
    int vigCount = 0;
    int rawCount = 0;
    QByteArray status; // of the last refresh
};

// Sequence name to its entry, in ascending byte order of the names.
using SdSequenceMap = QMap<QByteArray, SdSequenceInfo>;

// The last list read from the instrument; the list task replaces it, the
// file-transfer page shows it, the download task copies its entry.
extern SdSequenceMap g_SdSequences;
// The sequence being downloaded now; empty when none.
extern QString g_CurrentTransfer;
// The last list task did not get a whole listing.
extern std::atomic<bool> g_NetworkError;
// Guards g_SdSequences (statuses included) and g_CurrentTransfer. Taken
// before the worker's queue lock, never after it.
extern QMutex g_SdSequencesMutex;

// The instrument's listing "tree.txt" and the statuses of its sequences
// against a project's raw folder.
class SdSequenceList {
public:
    // One line per file, LF-separated, read as first/second/sequence/file or
    // AUTOCHECK/file; lines of no known kind are ignored. A sequence name or
    // file path that could not safely become a local path is traced as a
    // Warning and its line skipped.
    static SdSequenceMap Parse(const QByteArray& listing);

    struct Row {
        QString name;
        int vigCount = 0;
        int rawCount = 0;
        QString status;
    };
    // Recomputes every status of g_SdSequences against the project folder
    // (under the lock) and returns what the grid shows, in key order.
    // worker may be null (nothing is then "transfer scheduled").
    static QList<Row> RefreshStatuses(const QString& projectPath, const CThWorker* worker);

    // The status of one entry, the rules after the transfer checks. An empty
    // data file or an "images.zip" that does not open never reads "OK"; a
    // sequence that a merge renamed <name>_UsedForMerge is in the project.
    static QByteArray ProjectStatus(const QString& projectPath, const QString& name, const SdSequenceInfo& info);

    // Empties g_SdSequences under the lock.
    static void Clear();
    // Replaces g_SdSequences under the lock.
    static void Replace(const SdSequenceMap& list);
    // A copy of one entry; false when the list has none.
    static bool Find(const QString& name, SdSequenceInfo& info);
};
