/*
 * Builds the merge dialog's automatic list and reads groups back from it. Build reads the data
 * file of every row flagged "Y" on up to four threads, then walks the sequences in list order and
 * groups neighbours by the gap between them and by the checked acquisition settings. It also fills
 * the table rows with proposed names. GroupOf, AllGroups and ProposedName derive destinations and
 * sources from the map Build fills, where a head carries its group's count and a member names its
 * head. Build resets available, table and the map before filling them.
 */
#include "sampletools/SequenceMergeList.h"

#include "processing/BinnedProfile.h"
#include "project/Project.h"
#include "project/SequenceHandler.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const QLatin1String kYes("Y");

// What one data file contributes to the list; entered false leaves the
// sequence out of the table and the grouping.
struct Reading {
    bool entered = false;
    SequenceMergeInfo info;
};

Reading Read(const QString& name, const Project* project, bool hideUsed)
{
    Reading r;
    // Merged results are never listed, and sources already used by a merge are left out when
    // hideUsed is set; Holds ignores a match at the first character.
    if (SequenceMergeList::Holds(name, QStringLiteral("Merged"))
        || (hideUsed && SequenceMergeList::Holds(name, QStringLiteral("UsedForMerge"))))
        return r;
    // The handler only reads the project's path.
    SequenceHandler handler(name, const_cast<Project*>(project));
    // A sequence whose data file is missing, unreadable or has no keyed record is left out, so it
    // can never break or join a group.
    if (!handler.DataFileExists() || !handler.ReadDataFile() || handler.records.empty() || handler.keyIndex.empty())
        return r;
    const SequenceHandler::ConfMap acq = handler.GetAcqConf();
    const auto value = [&acq](const char* key) {
        const auto it = acq.find(QByteArray(key));
        return it == acq.end() ? QString() : QString::fromUtf8(it->second);
    };
    r.entered = true;
    // keyIndex is read from its first and last entries, which give the span of records the gap in
    // Build is measured against.
    r.info.firstTime = BinnedProfile::KeyTime(handler.keyIndex.begin()->first);
    r.info.lastTime = BinnedProfile::KeyTime(handler.keyIndex.rbegin()->first);
    r.info.lpmLimit = value("Limit_lpm_detection_size");
    r.info.vignettingLimit = value("Vignetting_lower_limit_size");
    r.info.saveImages = value("Save_images");
    r.info.appendicesRatio = value("Appendices_ratio");
    return r;
}

int ReadInt(const QString& text, int otherwise)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : otherwise;
}

} // namespace

QString SequenceMergeList::MergedName(const QString& head, int count)
{
    // The count is padded to at least three digits, so head "S1" with 3 sequences gives
    // "S1_Merged-003"; a count of 1234 keeps all four digits.
    return QStringLiteral("%1_Merged-%2").arg(head).arg(count, 3, 10, QLatin1Char('0'));
}

bool SequenceMergeList::Holds(const QString& name, const QString& word)
{
    return name.indexOf(word, 1) > 0;
}

QString SequenceMergeList::ParamsHeader(const SequenceMergeCriteria& c)
{
    QStringList names;
    if (c.breakLpm)
        names << QStringLiteral("Lpm");
    if (c.breakVig)
        names << QStringLiteral("Vig");
    if (c.breakSave)
        names << QStringLiteral("Save");
    if (c.breakRatio)
        names << QStringLiteral("Ratio");
    // The same criteria in the same order as the values Build joins into params, so this header
    // names the columns of that text.
    return names.join(QLatin1Char(','));
}

void SequenceMergeList::Build(const QList<PrjSeqRow>& rows, const Project* project,
                              const SequenceMergeCriteria& criteria, Map& sequences)
{
    available.clear();
    table.clear();
    sequences.clear();

    QStringList names;
    for (const PrjSeqRow& row : rows)
        if (row.dataFlag == kYes)
            names << row.sequence;
    available = names;

    // The data files are read side by side; the grouping below is in order.
    // Read-only on the threads: at() never detaches the shared list.
    const QStringList& toRead = names;
    // Each slot is written by the one thread that drew its index from next, and read only after
    // every thread has joined.
    std::vector<Reading> readings(size_t(toRead.size()));
    std::atomic<int> next { 0 };
    const auto work = [&] {
        for (int i = next++; i < toRead.size(); i = next++)
            readings[size_t(i)] = Read(toRead.at(i), project, criteria.hideUsed);
    };
    // hardware_concurrency may return 0, which the outer max turns into a single thread; a list of
    // 2 names never starts more than 2.
    const int threads = std::max(1, std::min<int>(names.size(), std::min(4u, std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();

    // An unreadable gap allows 0 seconds. A missing, zero or negative count lifts the limit on a
    // group's size.
    const int maxGap = ReadInt(criteria.maxGap, 0);
    int maxCount = ReadInt(criteria.maxCount, 0);
    if (maxCount < 1)
        maxCount = 999999;

    QDateTime previousLast;
    QString previousParams;
    QString head;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        // A name listed twice is grouped once, at its first place in the list.
        if (!readings[size_t(i)].entered || sequences.count(name))
            continue;
        SequenceMergeInfo& info = sequences[name] = readings[size_t(i)].info;

        QStringList values;
        if (criteria.breakLpm)
            values << info.lpmLimit;
        if (criteria.breakVig)
            values << info.vignettingLimit;
        if (criteria.breakSave)
            values << info.saveImages;
        if (criteria.breakRatio)
            values << info.appendicesRatio;
        info.params = values.join(QLatin1Char(','));

        bool breaks = true;
        // The gap runs from the previous entered sequence's last record, not from the head's. With
        // maxGap 60, A ending at 10:00:00 and B starting at 10:00:30 give 30, so B joins A. C
        // starting 240 s after B ended heads a new group.
        if (!previousLast.isNull()) {
            // A first time that does not read gives 0, which joins.
            const qint64 gap = previousLast.secsTo(info.firstTime);
            info.deltaT = QString::number(gap);
            breaks = gap > maxGap;
        }
        previousLast = info.lastTime;
        if (info.params != previousParams)
            breaks = true;
        previousParams = info.params;

        // A full group starts a new one with the next sequence, even when its gap and settings
        // would have let it join.
        if (head.isEmpty() || breaks || sequences[head].mergeCount >= maxCount) {
            info.mergeCount = 1;
            head = name;
        } else {
            info.mergeCount = 0;
            info.mergeHead = head;
            ++sequences[head].mergeCount;
        }
    }

    for (const QString& name : names) {
        const auto it = sequences.find(name);
        if (it == sequences.end())
            continue;
        const SequenceMergeInfo& info = it->second;
        QString proposal;
        // A head alone in its group proposes nothing, a head of two or more proposes its merged
        // name, and each member shows "Merge".
        if (info.mergeCount >= 2)
            proposal = MergedName(name, info.mergeCount);
        else if (!info.mergeHead.isEmpty())
            proposal = QStringLiteral("Merge");
        table.append({ name, info.params, info.deltaT + QStringLiteral("  "), proposal });
    }
}

bool SequenceMergeList::GroupOf(const Map& sequences, const QString& name, QString* destination,
                                QStringList* sources, QString* title, QString* text)
{
    auto it = sequences.find(name);
    if (it == sequences.end()) {
        *title = QStringLiteral("Invalid sequence");
        *text = QStringLiteral("Invalid sequence ") + name;
        return false;
    }
    QString head = name;
    // A member resolves to its head, so asking for any sequence of a group gives the whole group.
    if (!it->second.mergeHead.isEmpty()) {
        head = it->second.mergeHead;
        it = sequences.find(head);
        if (it == sequences.end()) {
            *title = QStringLiteral("Invalid sequence");
            *text = QStringLiteral("Invalid Referenced sequence ") + head;
            return false;
        }
    }
    QStringList group { head };
    // Members follow in the map's order of iteration, not in the list's order.
    for (const auto& entry : sequences)
        if (entry.second.mergeHead == head)
            group << entry.first;
    if (group.size() < 2) {
        *title = QStringLiteral("Not enougth sample");
        *text = QStringLiteral("There's not enought sequence to merge");
        return false;
    }
    *destination = MergedName(head, it->second.mergeCount);
    *sources = group;
    return true;
}

QList<QPair<QString, QStringList>> SequenceMergeList::AllGroups(const Map& sequences)
{
    QList<QPair<QString, QStringList>> groups;
    for (const auto& entry : sequences) {
        // Heads with a count of 1 and members are skipped; each group is listed once, from its
        // head.
        if (entry.second.mergeCount < 2)
            continue;
        QStringList group { entry.first };
        for (const auto& member : sequences)
            if (member.second.mergeHead == entry.first)
                group << member.first;
        groups.append({ MergedName(entry.first, entry.second.mergeCount), group });
    }
    return groups;
}

QString SequenceMergeList::ProposedName(const QStringList& toMerge)
{
    // The first name and the size set the name, so ["A","B"] gives "A_Merged-002".
    return toMerge.isEmpty() ? QString() : MergedName(toMerge.first(), toMerge.size());
}

QStringList SequenceMergeList::WithoutMergeRows(const QStringList& names)
{
    QStringList kept;
    for (const QString& n : names)
        if (!Holds(n, QStringLiteral("Merge")))
            kept << n;
    return kept;
}
