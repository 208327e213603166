#pragma once

#include <QString>

// Copies a file to a new name with the file system's reason on failure.
// QFile::copy reports a full disk without its reason ("Failure to write
// block") and writes aside under a name of its own.
class FileCopy {
public:
    // Blocks: the block copy alone, for the benches and the tests that
    // measure or check it.
    enum class Way { KernelFirst, Blocks };
    // to, which must not exist, becomes a copy of from with its permissions.
    // The kernel copies first (copy_file_range: a clone where the file
    // system shares blocks, else an in-kernel copy); where it cannot, the
    // rest goes in blocks through FileWrite. False with the reason; a cut
    // copy is removed.
    static bool Make(const QString& from, const QString& to, QString* why = nullptr, Way way = Way::KernelFirst);
};
