#pragma once

#include <QString>

#include <functional>

// Makes the project's renames survive a power cut: what takes a name is
// flushed to the device before the rename, and the folder that holds the
// name after it, as databases do. After a cut the name then holds the old
// content or the whole new one, never an empty or a cut file.
class FileSync {
public:
    // Flushes the file open as fd (named path in the error) to the device.
    static bool Descriptor(int fd, const QString& path, QString* error = nullptr);
    // Flushes the file at path, or the folder at path with all it holds.
    static bool Path(const QString& path, QString* error = nullptr);
    // Starts writing the file at path to the device and returns at once, so
    // that its flush, later, waits less. Nothing is reported: the flush that
    // follows is the one that counts.
    static void StartWriteback(const QString& path);
    // Flushes a folder's own list of names, after one of them changed.
    static bool Folder(const QString& folder, QString* error = nullptr);

    enum class Existing { Replace, Keep };
    // Renames from (a file or a folder) to to: from is flushed first, the
    // folders of both names after. With Keep an existing to is never
    // replaced and the call fails. False with the reason; a failure after the
    // rename (the folder's flush) is only traced, since the name has moved.
    static bool Rename(const QString& from, const QString& to, QString* error = nullptr,
                       Existing existing = Existing::Replace);
    // Rename for a from that Path flushed already: for a rename that must
    // follow another at once, with no flush between them.
    static bool RenameFlushed(const QString& from, const QString& to, QString* error = nullptr,
                              Existing existing = Existing::Replace);

    // What tests watch: each flush as it ends (path) and each rename just
    // before it happens (path, to), in order, on the calling thread.
    enum class Step { File, Folder, Rename };
    using Observer = std::function<void(Step step, const QString& path, const QString& to)>;
    static void SetObserver(Observer observer);

    // Flushes so far and the time they took, for the benches.
    struct Totals {
        long long files = 0;
        long long folders = 0;
        double seconds = 0;
    };
    static Totals Spent();
};
