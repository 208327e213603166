#pragma once

#include "project/ZipEntryWriter.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Builds a sequence's "images.zip" while its files are still arriving: each
// downloaded image is handed over with Add, and a thread of its own converts
// raw frames to PNG and writes the entries, in the order they were added. So
// the work on one file overlaps the transfer of the next. At most two files
// wait, which bounds the memory held.
class SequenceImageArchive {
public:
    // sequence names the traces; listed is the number of listed images (for
    // the progress traces).
    SequenceImageArchive(const QString& zipPath, const QString& sequence, int listed);
    // Finishes the archive if the caller has not.
    ~SequenceImageArchive();
    SequenceImageArchive(const SequenceImageArchive&) = delete;
    SequenceImageArchive& operator=(const SequenceImageArchive&) = delete;

    // Creates the archive and starts the writing thread.
    bool Open();
    // Queues one downloaded file under its listed name; waits while two are
    // queued. False once writing has failed: the sequence should stop.
    bool Add(const QString& listedName, std::string bytes);
    // Waits for what is queued, closes the archive; true when every entry and
    // the close were written (skipped frames of an unknown size do not count
    // as failures).
    bool Finish();

    // Entries stored so far.
    int Stored() const;
    // The first write failure, in the operator's words; empty when none.
    QString Error() const;

private:
    struct Item {
        QString name;
        std::string bytes;
    };
    void Run();
    void Store(const Item& item);

    ZipEntryWriter zip;
    QString sequence;
    int listed;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> queue;
    bool closing = false;
    bool failed = false;
    int stored = 0;
    std::thread thread;
    bool finished = false;
    bool result = false;
};
