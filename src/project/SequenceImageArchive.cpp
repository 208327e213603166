/*
 * Runs a two-stage pipeline that turns queued downloaded files into archive entries. Add pushes
 * onto the downloaded deque, the encoder thread moves each item to the encoded deque, converting
 * raw frames to PNG on the way, and the writer thread stores each one in the zip. One mutex guards
 * both deques and every flag, and one condition variable is notified on each change, so every
 * waiter re-checks its own predicate. Open must succeed before Add accepts anything. Finish sets
 * closing, lets both threads drain their queues, joins them and closes the zip.
 */
#include "project/SequenceImageArchive.h"

#include "core/PelTraceMgrDispatcher.h"
#include "project/RawFrame.h"

namespace {
// Bound on each deque: with 2, a third Add (or a third encoded item) blocks until the next stage
// pops one.
constexpr std::size_t kMaxWaiting = 2;

void trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, QStringLiteral("ffiletransfert"), text);
}
}

SequenceImageArchive::SequenceImageArchive(const QString& zipPath, const QString& seq, int count)
    : zip(zipPath)
    , sequence(seq)
    , listed(count)
{
}

SequenceImageArchive::~SequenceImageArchive()
{
    Finish();
}

bool SequenceImageArchive::Open()
{
    if (!zip.Open()) {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        return false;
    }
    // Both threads capture this, so the object must outlive them; Finish, run by the destructor at
    // the latest, joins both.
    encoder = std::thread([this] { Encode(); });
    writer = std::thread([this] { Write(); });
    return true;
}

bool SequenceImageArchive::Add(const QString& listedName, std::string bytes)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The wait also ends on failure, so a producer blocked on a full queue is released when Store
    // gives up and clears the queues.
    changed.wait(lock, [this] { return failed || downloaded.size() < kMaxWaiting; });
    // encoder is joinable only after a successful Open, so a file added to an unopened or failed
    // archive is refused rather than left queued with no thread to take it.
    if (failed || closing || !encoder.joinable())
        return false;
    downloaded.push_back(Item { listedName, std::move(bytes), {} });
    changed.notify_all();
    return true;
}

bool SequenceImageArchive::Finish()
{
    // finished is read without the lock; a repeated call, such as the destructor's after an
    // explicit Finish, returns the first result.
    if (finished)
        return result;
    finished = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    // Encoder first: it sets encoderDone only after draining downloaded, and the writer stops only
    // once encoderDone is set and encoded is empty, so every queued file is handled before Close.
    if (encoder.joinable())
        encoder.join();
    if (writer.joinable())
        writer.join();
    // The archive is closed even after a failure so that the entries stored
    // so far stay readable.
    const bool closed = zip.Close();
    std::lock_guard<std::mutex> lock(mutex);
    // A close failure is traced here only when Store has not already traced a write failure.
    if (!closed && !failed)
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 %2").arg(sequence, zip.Error()));
    result = closed && !failed;
    failed = failed || !closed;
    return result;
}

int SequenceImageArchive::Stored() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return stored;
}

QString SequenceImageArchive::Error() const
{
    return zip.Error();
}

void SequenceImageArchive::Encode()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return failed || closing || !downloaded.empty(); });
            // closing alone does not stop the thread: files queued before Finish are still taken,
            // and the loop ends once the queue is empty or a write has failed.
            if (failed || downloaded.empty()) {
                encoderDone = true;
                // Wakes the writer, whose wait includes encoderDone.
                changed.notify_all();
                return;
            }
            item = std::move(downloaded.front());
            downloaded.pop_front();
            changed.notify_all();
        }
        if (RawFrame::IsRawName(item.name)) {
            if (!RawFrame::ToPng(item.bytes.data(), int64_t(item.bytes.size()), item.png)) {
                trace(PelTraceMgrLevel::Error, QStringLiteral("Invalid file size for %1").arg(item.name));
                // A frame that cannot be converted is dropped without setting failed, so Finish
                // can still return true.
                continue;
            }
            item.name = RawFrame::PngName(item.name);
            // Frees the raw bytes early; Store picks the png buffer because it is no longer empty.
            item.bytes = std::string();
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return failed || encoded.size() < kMaxWaiting; });
        if (failed)
            continue; // the wait at the top ends the thread
        encoded.push_back(std::move(item));
        changed.notify_all();
    }
}

void SequenceImageArchive::Write()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return failed || encoderDone || !encoded.empty(); });
            // Returns only when encoded is drained after encoderDone, or on failure, where Store
            // has already cleared it.
            if (failed || encoded.empty())
                return;
            item = std::move(encoded.front());
            encoded.pop_front();
            changed.notify_all();
        }
        if (!Store(item))
            return;
    }
}

bool SequenceImageArchive::Store(const Item& item)
{
    // A non-empty png marks a converted frame; any other file is stored as received, under its
    // listed name.
    const bool written = item.png.empty()
        ? zip.Add(item.name, item.bytes.data(), qint64(item.bytes.size()))
        : zip.Add(item.name, reinterpret_cast<const char*>(item.png.data()), qint64(item.png.size()));
    std::lock_guard<std::mutex> lock(mutex);
    // A failed write stops the pipeline: clearing both deques drops the unwritten files, and the
    // notify wakes Add and Encode from their full-queue waits so they see failed.
    if (!written) {
        failed = true;
        downloaded.clear();
        encoded.clear();
        changed.notify_all();
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 %2").arg(sequence, zip.Error()));
        return false;
    }
    ++stored;
    // Progress every tenth entry, e.g. at 10 and 20 out of listed.
    if (stored % 10 == 0)
        trace(PelTraceMgrLevel::Debug, QStringLiteral("Processed image %1/%2 ").arg(stored).arg(listed));
    return true;
}
