#pragma once

#include "core/PelTraceMgrDispatcher.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdio>

// A helper program run in a process of its own, so that a test can read the
// peak memory that the run alone cost. The helper prints what the test
// reads, then "peak_kib <maximum resident set size in KiB>" (PeakKib()).
struct HelperRun {
    QStringList lines;
    long peakKib = -1;
};

// The helper's output lines (an abnormal end is added as a line) and its
// peak memory, -1 without one.
inline HelperRun RunHelper(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    HelperRun run;
    const bool finished = p.waitForFinished(120000);
    run.lines = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).split('\n');
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        run.lines << QStringLiteral("helper ended abnormally, exit code %1").arg(p.exitCode());
        return run;
    }
    const QStringList peak = run.lines.filter(QRegularExpression("^peak_kib \\d+$"));
    if (peak.size() == 1)
        run.peakKib = peak[0].mid(9).toLong();
    return run;
}

// In the helper: every trace printed as "level|text" on standard output,
// while context lives.
inline void PrintTraces(QObject* context)
{
    QObject::connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, context,
                     [](PelTraceMgrMsgPtr m) {
                         std::printf("%d|%s\n", m->level, m->text.toLocal8Bit().constData());
                     }, Qt::DirectConnection);
}

// In the helper: the peak memory of its process so far, in KiB, -1 when it
// cannot be read. The kernel's high-water mark of the program's own memory
// (VmHWM): getrusage's maximum also holds what the process had before its
// exec, a copy of the test's own memory at the fork.
inline long PeakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
