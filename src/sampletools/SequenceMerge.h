#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class CThWorker;
class Project;

// Joins raw sequences of a project into a new one: raw/D holds D_data.txt
// (the first source's file, then the image lines of the others), "images.zip"
// (every source's entries, copied as stored) and "Merge.log"; the sources are
// then marked by the suffix "_UsedForMerge". A merge is whole or nothing: the
// new folder is built aside and the sources are renamed only once it is
// complete; any failure undoes what was done. No widget.
class SequenceMerge {
public:
    // What the checks need of the open project, read on the GUI thread.
    struct Context {
        QString projectPath;
        QMap<QString, int> sampleCounts; // sequence -> samples cut from it
        const CThWorker* worker = nullptr; // its queued or running tasks may hold a sequence
    };
    static Context ContextOf(const Project& project, const CThWorker* worker);

    static const QString UsedSuffix; // "_UsedForMerge"
    // Whether the name already carries the suffix (after its first character).
    static bool IsUsed(const QString& name);

    // Why the merge may not start, in the operator's words; empty when it may.
    // Nothing is written either way.
    static QString Refusal(const Context& context, const QString& destination, const QStringList& sources);
    // Builds raw/destination and renames the sources. False with the reason,
    // everything then as it was. Runs on any thread; call Refusal first.
    static bool Write(const QString& projectPath, const QString& destination, const QStringList& sources,
                      QString* error);

    // Takes "_UsedForMerge" off the names that carry it (data file, then
    // folder). Each name is checked first; the reasons for those left alone
    // are returned, in the operator's words.
    static QStringList RemoveUsedSuffix(const Context& context, const QStringList& names);
};
