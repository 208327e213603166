#include "core/FileCopy.h"

#include "core/FileWrite.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

// Errors of the destination's disk, which a block copy would meet again;
// any other failure of the kernel's copy (a file system or kernel without
// it, two file systems) leaves the rest to the block copy.
bool diskError(int code)
{
    return code == ENOSPC || code == EDQUOT || code == EFBIG || code == EIO;
}

// Copies from the kernel's side what it can, from the start of both files.
// *copied says how far it went; false only on an error of the disk.
bool kernelCopy(int in, int out, qint64* copied, QString* why)
{
    *copied = 0;
    loff_t inAt = 0;
    loff_t outAt = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, size_t(1) << 30, 0);
        if (n > 0) {
            *copied += n;
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (diskError(errno))
            return fail(why, QString::fromLocal8Bit(std::strerror(errno)));
        return true;
    }
}

} // namespace

bool FileCopy::Make(const QString& from, const QString& to, QString* why, Way way)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        return fail(why, in.errorString());
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(why, out.errorString());
    const auto dropCut = [&out, why](const QString& text) {
        out.close();
        out.remove();
        return fail(why, text);
    };
    qint64 copied = 0;
    QString reason;
    if (way == Way::KernelFirst && !kernelCopy(in.handle(), out.handle(), &copied, &reason))
        return dropCut(reason);
    // The rest in blocks, from where the kernel stopped: from the start
    // where it copied nothing (a kernel or file system that cannot).
    if (!in.seek(copied) || !out.seek(copied))
        return dropCut(in.error() != QFileDevice::NoError ? in.errorString() : out.errorString());
    for (QByteArray block; !(block = in.read(FileWrite::Blocks::kDefaultSize)).isEmpty();)
        if (!FileWrite::All(out, block, &reason))
            return dropCut(reason);
    if (in.error() != QFileDevice::NoError)
        return dropCut(in.errorString());
    // The mode bits as they stand: QFile's permissions would count what the
    // user may do as the owner's.
    struct stat st;
    if (::fstat(in.handle(), &st) == 0)
        ::fchmod(out.handle(), st.st_mode & 07777);
    return true;
}
