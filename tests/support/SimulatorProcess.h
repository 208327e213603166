#pragma once

#include "TestFiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// The simulator executable (ZEM_INSTRUMENT_SIM, a compile definition of the
// test that uses it), started as the README starts it, its output in a
// file; the link (or the refusal) is in place once the first line is out.
// A simulator still running when this goes is killed with it.
struct SimulatorProcess {
    QTemporaryDir dir;
    QProcess process;
    QString device;

    // False when it did not print its device within the time (it may have
    // exited: see process.exitCode()).
    bool Start(const QStringList& arguments)
    {
        process.setStandardOutputFile(dir.filePath("out.txt"));
        process.setStandardErrorFile(dir.filePath("err.txt"));
        process.start(QStringLiteral(ZEM_INSTRUMENT_SIM), arguments);
        static const QRegularExpression line(QStringLiteral("simulator on (/dev/pts/\\d+)"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(TestFiles::Read(dir.filePath("out.txt"))));
            if (m.hasMatch()) {
                device = m.captured(1);
                return true;
            }
            QTest::qWait(20);
        }
        process.waitForFinished(20000);
        return false;
    }
    // Ctrl-C's signal; true when it ended of itself, with code 0.
    bool Stop()
    {
        process.terminate();
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    QByteArray Errors() { return TestFiles::Read(dir.filePath("err.txt")); }
};
