#include "core/PelTraceMgrFileMulti.h"

#include "core/PelTraceMgrShutdown.h"

#include <QCoreApplication>
#include <QtDebug>

namespace {
// Unbuffered: each line goes to the file in one write, so a crash loses none.
constexpr QIODevice::OpenMode kAppend = QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered;
constexpr QIODevice::OpenMode kTruncate = QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered;

QString levelWord(int level)
{
    switch (level) {
    case PelTraceMgrLevel::Error:
        return QCoreApplication::translate("PelTraceMgrFileMulti", "Error");
    case PelTraceMgrLevel::Warning:
        return QCoreApplication::translate("PelTraceMgrFileMulti", "Warning");
    case PelTraceMgrLevel::Information:
        return QCoreApplication::translate("PelTraceMgrFileMulti", "Information");
    case PelTraceMgrLevel::Debug:
        return QCoreApplication::translate("PelTraceMgrFileMulti", "Debug");
    default:
        return QCoreApplication::translate("PelTraceMgrFileMulti", "Unknow");
    }
}
}

PelTraceMgrFileMulti::PelTraceMgrFileMulti(PelTraceMgrDispatcher* d, const QString& name, unsigned count,
                                           unsigned maxKB, const QSet<int>& filter)
    : fileName(name)
    , fileCount(count < 1 ? 1 : count)
    , maxSizeKB(maxKB < 2 ? 2 : maxKB)
    , file(name)
    , levelFilter(filter)
    , dispatcher(d)
{
    setObjectName(QStringLiteral("PelTraceMgrFileMulti"));
    if (file.open(kAppend))
        liveSize = file.size();
    else
        qWarning().noquote() << "Cannot open the log file" << fileName << ":" << file.errorString();
    pace = dispatcher->AddPacedSubscriber(this);
    connect(dispatcher, &PelTraceMgrDispatcher::NewMessage, this, &PelTraceMgrFileMulti::OnNewMessage);
    PelTraceMgrShutdown::RegisterSubscriber(this);
    start(QThread::InheritPriority);
}

PelTraceMgrFileMulti::~PelTraceMgrFileMulti()
{
    disconnect(dispatcher, nullptr, this, nullptr);
    PelTraceMgrShutdown::UnregisterSubscriber(this);
    WaitIdle();
    StopAndWait();
    dispatcher->RemovePacedSubscriber(pace);
    PelTraceMgrMsg end;
    end.time = PelTraceMgrMsg::Now();
    end.level = PelTraceMgrLevel::Information;
    end.module = QStringLiteral("PelTraceMgrFileMulti");
    end.text = QStringLiteral("End of Log");
    Write(end, false);
    file.close();
}

QString PelTraceMgrFileMulti::CopyName(unsigned n) const
{
    if (n == 0)
        return fileName;
    const QString number = QString::number(n) + QLatin1Char('.');
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only a point in the file's own name starts a suffix, not one in a folder name.
    if (dot <= fileName.lastIndexOf(QLatin1Char('/')))
        return fileName + number;
    return fileName.left(dot + 1) + number + fileName.mid(dot + 1);
}

QString PelTraceMgrFileMulti::FormatLine(const PelTraceMgrMsg& m, bool widen)
{
    const int width = widen ? 10 : 0;
    return m.TimeText() + QLatin1Char('\t') + levelWord(m.level).leftJustified(width) + QLatin1Char('\t')
        + m.module.leftJustified(width) + QLatin1Char('\t') + m.text + QLatin1String("\r\n");
}

void PelTraceMgrFileMulti::OnNewMessage(PelTraceMgrMsgPtr M)
{
    struct Done {
        PelTraceMgrFileMulti* self;
        ~Done() { self->dispatcher->Handled(self->pace); }
    } done{this};
    if (!levelFilter.isEmpty() && !levelFilter.contains(M->level))
        return;
    // Tested before the line is written, so a file may pass the limit by one line.
    if (liveSize > qint64(maxSizeKB) * 1024) {
        file.close();
        RotateFiles();
        liveSize = 0;
        if (!file.open(kTruncate))
            return;
    }
    Write(*M, true);
}

void PelTraceMgrFileMulti::Write(const PelTraceMgrMsg& m, bool widen)
{
    // A log that could not be opened (a full or missing disk) is tried again
    // at each line rather than given up for the rest of the run.
    if (!file.isOpen() && !file.open(kAppend))
        return;
    // Characters outside Latin-1 become "?".
    const qint64 n = file.write(FormatLine(m, widen).toLatin1());
    if (n > 0)
        liveSize += n;
}

void PelTraceMgrFileMulti::RotateFiles()
{
    if (fileCount < 2)
        return;
    // Renaming gives the same copies as copying the files over one another,
    // without rewriting up to fileCount x maxSizeKB of log at each rotation.
    for (unsigned n = fileCount - 1; n >= 1; --n) {
        QFile::remove(CopyName(n));
        QFile::rename(CopyName(n - 1), CopyName(n));
        qDebug().noquote() << QStringLiteral("QFile( %1 ).rename( %2 );").arg(CopyName(n - 1), CopyName(n));
    }
}

void PelTraceMgrFileMulti::Execute()
{
    RunEventLoop();
}
