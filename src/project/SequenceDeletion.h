#pragma once

#include <QString>

class CThWorker;
struct PrjSeqRow;

// What the sequences page needs to erase a raw sequence: whether it may go,
// how much data it holds, and the removal itself.
class SequenceDeletion {
public:
    // Why the sequence may not be erased now, in the operator's words; empty
    // when it may. A sequence with samples, one that a queued or running
    // download or zip task names, or a name that is no plain folder name
    // stays.
    static QString Refusal(const QString& projectPath, const PrjSeqRow& row, const CThWorker* worker);
    // The number of records of the sequence's data file in g_Project; 0 when
    // the file cannot be read.
    static int DataRowCount(const QString& sequence);
    // Removes projectPath/raw/sequence with all its content. False with the
    // reason when the name is not a plain folder name (nothing is touched) or
    // the folder could not be removed whole.
    static bool Remove(const QString& projectPath, const QString& sequence, QString* error);
};
