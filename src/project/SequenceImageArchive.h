#pragma once

#include "core/ZipEntryWriter.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Builds a sequence's "images.zip" while its files are still arriving: each
// downloaded image is handed over with Add; one thread converts raw frames to
// PNG, a second writes the entries, both in the order the files were added.
// So the work on one file overlaps the transfer of the next, and the encoding
// of a frame overlaps the writing of the one before. At most two files wait
// at each step, which bounds the memory held.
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
    // A downloaded file, then the entry made of it.
    struct Item {
        QString name;
        std::string bytes;
        std::vector<unsigned char> png;
    };
    void Encode();
    void Write();
    bool Store(const Item& item);

    ZipEntryWriter zip;
    QString sequence;
    int listed;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> downloaded;
    std::deque<Item> encoded;
    bool closing = false;
    bool encoderDone = false;
    bool failed = false;
    int stored = 0;
    std::thread encoder;
    std::thread writer;
    bool finished = false;
    bool result = false;
};
