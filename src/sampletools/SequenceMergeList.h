#pragma once

#include "project/PrjSeqRow.h"
#include "sampletools/SequenceMergeInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>

class Project;

// The settings of the automatic tab that decide where a group breaks.
struct SequenceMergeCriteria {
    bool breakLpm = true;
    bool breakVig = true;
    bool breakSave = true;
    bool breakRatio = true;
    bool hideUsed = true;  // leave "UsedForMerge" sequences out of the table
    QString maxGap = QStringLiteral("30"); // seconds; not a number reads 0
    QString maxCount;      // sequences per group; below 1 or not a number: no limit
};

// One row of the automatic table.
struct SequenceMergeRow {
    QString name;
    QString params;
    QString deltaT;   // the gap, followed by two spaces
    QString proposal; // the merged name for a head with members, "Merge" for a member
};

// The lists of the merge dialog: which sequences may be merged and the
// groups the automatic tab proposes. No widget.
class SequenceMergeList {
public:
    using Map = std::map<QString, SequenceMergeInfo>;

    // "%1_Merged-%2", the count with at least three digits.
    static QString MergedName(const QString& head, int count);
    // Whether word stands in name after its first character: "A_Merged-002"
    // holds "Merged", "Merged_A" does not.
    static bool Holds(const QString& name, const QString& word);
    // The checked criteria's short names, in the table's order, joined with ",".
    static QString ParamsHeader(const SequenceMergeCriteria& criteria);

    // Reads the data files of the rows whose data flag is "Y" (several at a
    // time) and groups them in the rows' order: fills available, sequences
    // and table. Safe on any thread; the project's path is only read.
    void Build(const QList<PrjSeqRow>& rows, const Project* project, const SequenceMergeCriteria& criteria,
               Map& sequences);

    QStringList available;        // every row with a data file, for the manual tab
    QList<SequenceMergeRow> table; // the automatic table

    // The group that the table row name belongs to, as the merge button takes
    // it: the merged name and the sources, head first, members in name order.
    // False with the box's title and text when there is nothing to merge.
    static bool GroupOf(const Map& sequences, const QString& name, QString* destination, QStringList* sources,
                        QString* title, QString* text);
    // Every proposed group (two sequences or more), in head name order.
    static QList<QPair<QString, QStringList>> AllGroups(const Map& sequences);

    // The manual tab's proposal for the right-hand list: named after its
    // first item with its item count; empty for an empty list.
    static QString ProposedName(const QStringList& toMerge);
    // The list without the names that hold "Merge" after their first character.
    static QStringList WithoutMergeRows(const QStringList& names);
};
