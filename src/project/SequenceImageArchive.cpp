#include "project/SequenceImageArchive.h"

#include "core/PelTraceMgrDispatcher.h"
#include "project/RawFrame.h"

#include <vector>

namespace {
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
    thread = std::thread([this] { Run(); });
    return true;
}

bool SequenceImageArchive::Add(const QString& listedName, std::string bytes)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return failed || queue.size() < kMaxWaiting; });
    if (failed || !thread.joinable())
        return false;
    queue.push_back(Item { listedName, std::move(bytes) });
    changed.notify_all();
    return true;
}

bool SequenceImageArchive::Finish()
{
    if (finished)
        return result;
    finished = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
    // The archive is closed even after a failure so that the entries stored
    // so far stay readable.
    const bool closed = zip.Close();
    std::lock_guard<std::mutex> lock(mutex);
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

void SequenceImageArchive::Run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return closing || !queue.empty(); });
            if (queue.empty() || failed)
                return;
            item = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
        }
        Store(item);
    }
}

void SequenceImageArchive::Store(const Item& item)
{
    bool written;
    if (RawFrame::IsRawName(item.name)) {
        std::vector<unsigned char> png;
        if (!RawFrame::ToPng(item.bytes.data(), int64_t(item.bytes.size()), png)) {
            trace(PelTraceMgrLevel::Error, QStringLiteral("Invalid file size for %1").arg(item.name));
            return;
        }
        written = zip.Add(RawFrame::PngName(item.name), reinterpret_cast<const char*>(png.data()), qint64(png.size()));
    } else {
        written = zip.Add(item.name, item.bytes.data(), qint64(item.bytes.size()));
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!written) {
        failed = true;
        queue.clear();
        changed.notify_all();
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 %2").arg(sequence, zip.Error()));
        return;
    }
    ++stored;
    if (stored % 10 == 0)
        trace(PelTraceMgrLevel::Debug, QStringLiteral("Processed image %1/%2 ").arg(stored).arg(listed));
}
