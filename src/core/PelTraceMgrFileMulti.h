#pragma once

#include "core/PelTraceMgrDispatcher.h"

#include <QFile>
#include <QSet>

// Writes every record of one dispatcher as a Latin-1 line of a log file, in a
// thread of its own so that no caller waits for the disk. Past maxSizeKB the
// file is rotated through numbered copies (name.1.ext is the most recent).
class PelTraceMgrFileMulti : public SThread {
    Q_OBJECT
public:
    // An empty levelFilter writes every level. A relative fileName is taken
    // from the working directory; an existing log is continued.
    PelTraceMgrFileMulti(PelTraceMgrDispatcher* dispatcher, const QString& fileName, unsigned fileCount,
                         unsigned maxSizeKB, const QSet<int>& levelFilter);
    // Writes what is still queued, then a last "End of Log" line.
    ~PelTraceMgrFileMulti() override;

    // Name of copy n (0 is the live file): "DIZovo.log" gives "DIZovo.3.log".
    QString CopyName(unsigned n) const;

    // The log line of one record, before its conversion to Latin-1.
    static QString FormatLine(const PelTraceMgrMsg& m, bool widen = true);

public slots:
    void OnNewMessage(PelTraceMgrMsgPtr M);

protected:
    void Execute() override;

private:
    void RotateFiles();
    void Write(const PelTraceMgrMsg& m, bool widen);

    QString fileName;
    unsigned fileCount;
    unsigned maxSizeKB;
    QFile file;
    QSet<int> levelFilter;
    PelTraceMgrDispatcher* dispatcher;
    PelTraceMgrDispatcher::Pace* pace; // the dispatcher runs no more than its bound ahead of this writer
    qint64 liveSize = 0; // kept here rather than asking the file system at each line
};
