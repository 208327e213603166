// The console's getfile of a 5 MB file from the simulated instrument at the
// link's 100 Mbit/s, with the terminal open (its view receives the progress):
//   bench_console_getfile [runs (3)] [megabytes (5)] [picture.png]
// Prints the whole command's time, the download's own time, the link's pace
// for the same bytes, the retries the instrument was asked for, and the
// view's share: the progress paragraphs (one per datagram) appended alone.
// With a picture name, saves the terminal showing "help" and one getfile.
#include "SimConsoleCommands.h"
#include "SimUdpCard.h"
#include "SimUdpServer.h"
#include "SimulatedLink.h"

#include "console/DlgSerialTerminal.h"
#include "console/shell.h"
#include "console/shell_handlers.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "instrument/term.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int paragraphs(QPlainTextEdit* view)
{
    return view->document()->blockCount();
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int64_t bytes = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 5) * int64_t(1000000);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, sandbox.path());
    QDir::setCurrent(sandbox.path());
    QApplication app(argc, argv);

    SimulatedLink link;
    if (!link.Open()) {
        std::fprintf(stderr, "cannot open the simulator's UDP socket or serial device\n");
        return 1;
    }
    link.sim->addHandler(std::make_shared<sim::SimConsoleCommands>(*link.udp));

    const std::string path = "/BENCH/file5mb.bin";
    link.card->AddGeneratedFile(path, bytes);
    const QByteArray expected = QByteArray::fromStdString(SimUdpCard::Generate(path, bytes));

    DlgSerialTerminal::Show();
    auto* view = g_SerialTerminal->findChild<QPlainTextEdit*>("Term");
    const double pace = double(bytes) * 8 / double(SimUdpServer::LinkRate);
    std::printf("getfile of %lld bytes in datagrams of %d at %lld bit/s: link pace %.3f s\n", (long long)bytes,
                sim::SimConsoleCommands::ConsolePacketSize, (long long)SimUdpServer::LinkRate, pace);

    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        QFile::remove("filemanager" + QString::fromStdString(path));
        const int transfers = link.udp->TransfersSent();
        const int shownBefore = paragraphs(view);
        QElapsedTimer t;
        t.start();
        console_send_line("getfile " + path);
        const double seconds = t.nsecsElapsed() / 1e9;
        QFile file("filemanager" + QString::fromStdString(path));
        const bool whole = file.open(QIODevice::ReadOnly) && file.readAll() == expected;
        failures += whole ? 0 : 1;
        std::printf("command %d: %.3f s (%.2f x the link pace), retries %d, paragraphs %d, file %s\n", run, seconds,
                    seconds / pace, link.udp->TransfersSent() - transfers - 1, paragraphs(view) - shownBefore,
                    whole ? "whole" : "WRONG");
    }

    // The download alone: the unit powered, its link up, the socket open.
    for (int run = 1; run <= runs; ++run) {
        const int transfers = link.udp->TransfersSent();
        QElapsedTimer t;
        t.start();
        const bool ok = getfile(path, InterfaceCamera::HostIP, InterfaceCamera::UdpPort, InterfaceCamera::HostMAC);
        const double seconds = t.nsecsElapsed() / 1e9;
        failures += ok ? 0 : 1;
        std::printf("download %d: %.3f s (%.2f x the link pace), retries %d\n", run, seconds, seconds / pace,
                    link.udp->TransfersSent() - transfers - 1);
    }

    // The view's share of a download: its progress paragraphs alone.
    const int datagrams = int((bytes + sim::SimConsoleCommands::ConsolePacketSize - 1) / sim::SimConsoleCommands::ConsolePacketSize);
    QElapsedTimer t;
    t.start();
    for (int k = 1; k <= datagrams; ++k)
        term_print("\b\b\b%02d%%", int(int64_t(k) * 100 / datagrams));
    const double viewSeconds = t.nsecsElapsed() / 1e9;
    std::printf("progress alone: %d paragraphs cost the view %.3f s (%.2f x the link pace)\n", datagrams,
                viewSeconds, viewSeconds / pace);

    if (argc > 3) {
        view->clear();
        g_SerialTerminal->findChild<QComboBox*>("edCommand")->setEditText("getfile " + QString::fromStdString(path));
        console_send_line("help");
        term_print("[ME] getfile %s", path.c_str());
        getfile(path, InterfaceCamera::HostIP, InterfaceCamera::UdpPort, InterfaceCamera::HostMAC);
        g_SerialTerminal->grab().save(QString::fromLocal8Bit(argv[3]));
    }
    close_comm();
    return failures == 0 ? 0 : 1;
}
