#include "instrument/InterfaceCameraDownload.h"

#include "core/PelTraceMgrChannel.h"
#include "instrument/EthFileReceiver.h"
#include "instrument/EthFrameReceiver.h"
#include "instrument/EthHeader.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/comm.h"
#include "instrument/eth.h"
#include "instrument/modes.h"
#include "instrument/params.h"

#include <QSettings>

#include <cmath>
#include <fmt/format.h>

namespace InterfaceCamera {
std::string HostIP = "auto";
int UdpPort = 49152;
std::string HostMAC = "FF.FF.FF.FF.FF.FF";
bool EthernetReady = false;
bool LastTransferOK = false;
thread_local std::string LastTransferError;
}

namespace {
void trace(int level, const std::string& text)
{
    PelTraceMgrChannel::Default()->GetDispatcher()->Trace(level, QStringLiteral("InterfaceCamera"), QString::fromStdString(text));
}

// A file transfer that failed before any request: why, traced and kept.
std::string refuse(const std::string& path, const std::string& why)
{
    InterfaceCamera::LastTransferError = why;
    trace(PelTraceMgrLevel::Error, fmt::format("{} : {}", path, why));
    return std::string();
}
}

UnitRestart InterfaceCamera::RestartUnit(bool switchOff)
{
    InstrumentLock lock;
    if (!lock)
        return switchOff ? UnitRestart::NotSwitchedOff : UnitRestart::NotStarted;
    const UnitRestart restarted = pu_restart(switchOff);
    if (restarted != UnitRestart::Done)
        return restarted;
    // A unit switched off forgets where to send: the link towards this
    // program's socket, once it has one, is opened again.
    if (EthernetReady && !OpenEthernetLink())
        return UnitRestart::LinkRefused;
    return UnitRestart::Done;
}

std::string InterfaceCamera::SettleOwedAnswers()
{
    InstrumentLock lock;
    if (!lock)
        return InstrumentLock::BusyTextStd();
    if (!is_eth_socket_open())
        return std::string();
    EthOwedAnswers::SettleOptions options;
    options.restart = RestartUnit;
    const EthOwedAnswers::Settlement settled = EthOwedAnswers::Settle(options);
    // Settled, or why not: every other outcome says why.
    return settled.why;
}

int InterfaceCamera::InitEthernet()
{
    InstrumentLock lock;
    if (EthernetReady)
        return 0;
    QSettings settings;
    HostIP = settings.value(QStringLiteral("localip"), QStringLiteral("auto")).toString().toStdString();
    UdpPort = settings.value(QStringLiteral("udpport"), 49152).toInt();
    HostMAC = "FF.FF.FF.FF.FF.FF";
    const int rc = init_eth_socket(HostIP, UdpPort, HostMAC, 8388608, 2000);
    if (rc == 0) {
        trace(PelTraceMgrLevel::Information, fmt::format("Done! IP = {}, Port = {:#04X}, MAC = {}", HostIP, UdpPort, HostMAC));
        EthernetReady = true;
    } else {
        trace(PelTraceMgrLevel::Error, fmt::format("Failed with error {} ", rc));
    }
    return rc;
}

bool InterfaceCamera::OpenEthernetLink()
{
    InstrumentLock lock;
    if (!lock)
        return false;
    // The link may lead to another unit now, or the unit send from another port.
    EthOwedAnswers::LearnSenderAfresh();
    if (sensor_model == "LP") {
        send_message("$PU:ethlink,2,%s,%d,%s;", HostIP.c_str(), UdpPort, HostMAC.c_str());
    } else if (sensor_model == "HF") {
        send_message("$PU:ethlink,2,%s,%d;", HostIP.c_str(), UdpPort);
    } else {
        trace(PelTraceMgrLevel::Error, fmt::format("Unable enable Ethernet Link, invalid device type  {} ", sensor_model));
        return false;
    }
    const std::string answer = read_answer(5000);
    if (answer.find("[PU]:$ethlink:") != std::string::npos) {
        EthOwedAnswers::LinkUp();
        return true;
    }
    trace(PelTraceMgrLevel::Error, fmt::format("Unable to open an Ethernet connection on PU (unexpected response): {}", answer));
    return false;
}

std::string InterfaceCamera::GetFile(const std::string& path)
{
    InstrumentLock lock;
    LastTransferOK = false;
    if (!lock)
        return refuse(path, InstrumentLock::BusyTextStd());
    // The path goes inside "$PU:filedump,%s;": separators or a line end would
    // change the command.
    if (path.empty() || !param_string_allowed(path)) {
        LastTransferError = "its name cannot be sent to the instrument";
        trace(PelTraceMgrLevel::Error, fmt::format("Refused file name {}", path));
        return std::string();
    }
    if (!is_eth_socket_open())
        return refuse(path, "the Ethernet link is not open: check the local address and port in the application "
                            "settings, then get the file list again");
    // The request cannot go out on a line that never went quiet: no header
    // will come, and waiting for one three times would hold the thread.
    if (comm_line_cut()) {
        LastTransferError = "the serial line to the instrument never goes quiet: check it";
        trace(PelTraceMgrLevel::Error, fmt::format("{} transfer failed", path));
        return std::string();
    }
    std::string data;
    EthFileReceiver::Options options;
    options.restart = RestartUnit;
    options.why = &LastTransferError;
    const auto outcome = EthFileReceiver::Receive(
        path,
        [&] {
            const bool sent = send_message("$PU:filedump,%s;", path.c_str());
            purge_comm(false);
            return sent;
        },
        [](const std::string& report) { trace(PelTraceMgrLevel::Error, report); },
        data, options);
    LastTransferOK = outcome == EthFileReceiver::Outcome::Ok;
    return data;
}

std::string InterfaceCamera::GetFileList(bool treeUpdate)
{
    InstrumentLock lock;
    // A list that fails early must not show the previous transfer's success.
    LastTransferOK = false;
    if (!lock) {
        LastTransferError = InstrumentLock::BusyTextStd();
        trace(PelTraceMgrLevel::Error, LastTransferError);
        return std::string();
    }
    if (const int rc = InitEthernet(); rc != 0) {
        LastTransferError = fmt::format("the Ethernet link could not be opened (error {}): check the local address "
                                        "and port in the application settings", rc);
        return std::string();
    }
    SetupPU();
    OpenEthernetLink();
    purge_comm(false);
    if (treeUpdate) {
        trace(PelTraceMgrLevel::Debug, "Starting treeupdate (can be long)");
        send_message("$PU:treeupdate;");
        const std::string answer = read_answer(2000);
        if (answer != "[PU]:$treeupdate:OK;\n") {
            LastTransferError = std::string("the instrument did not rebuild its file list")
                + (answer.empty() ? ": it did not answer" : "") + ": try again, or untick \"Refresh ZEM6 internal file list\"";
            trace(PelTraceMgrLevel::Error, fmt::format("Failed to update the file list ($PU:treeupdate;) !, received {}", answer));
            return std::string();
        }
    }
    OpenEthernetLink();
    std::string list = GetFile("tree.txt");
    if (!LastTransferOK && LastTransferError == EthFileReceiver::NoSuchFile)
        LastTransferError = treeUpdate
            ? "the instrument holds no file list, though it said it had rebuilt it: try again"
            : "the instrument holds no file list: get it with \"Refresh ZEM6 internal file list\" ticked";
    purge_comm(true);
    purge_comm(true);
    return list;
}

std::string InterfaceCamera::GetLiveImage(cv::Mat& image, int light, int lightCorrection, double exposure, bool openLink)
{
    InstrumentLock lock;
    if (!lock)
        return InstrumentLock::BusyTextStd();
    if (InitEthernet() != 0)
        return "Erreur Ethernet";
    if (openLink)
        OpenEthernetLink();
    // The frame request cannot go out on a line that never went quiet.
    if (comm_line_cut())
        return "KO1";

    // An answer the instrument still owes would pass for the frame: it is
    // waited for, no longer than a receive time-out. One that needs the unit
    // restarted is left to a caller off the operator's thread.
    EthOwedAnswers::SettleOptions settle;
    settle.maxWaitMs = eth_receive_timeout_ms();
    const EthOwedAnswers::Settlement settled = EthOwedAnswers::Settle(settle);
    switch (settled.settled) {
    case EthOwedAnswers::Settled::Yes:
    case EthOwedAnswers::Settled::Restarted:
        // A call waits for late answers or for a frame, never both, so that
        // no call holds the operator's thread longer than one of them.
        if (settled.waited)
            return LiveWaitedForLateAnswers;
        break;
    case EthOwedAnswers::Settled::Later:
    case EthOwedAnswers::Settled::Unsettled:
    case EthOwedAnswers::Settled::UnitDown:
        trace(PelTraceMgrLevel::Warning, "InterfaceCamera::GetLiveImage : an answer the instrument owes has not come: "
                                         "no frame is asked until it is settled");
        return LiveNeedsSettling;
    }
    purge_comm(false);
    if (!send_message("$PU:framedump,%d,%d;", light, lightCorrection))
        return "KO1";

    // A long exposure delays the header: one more receive per 2 s of it.
    const double longExposures = std::isfinite(exposure) ? std::floor(exposure / 2000000.0) : 0.0;
    const int headerReceives = int(std::min(std::max(longExposures, 0.0), 1000.0)) + 2;
    cv::Mat frame(FrameRows, FrameColumns, CV_8UC1);
    const auto r = EthFrameReceiver::Receive(reinterpret_cast<char*>(frame.data), int64_t(FrameRows) * FrameColumns, headerReceives);

    // The serial answer is read after the frame, so the frame never waits
    // whole in the socket's buffer.
    read_answer(200);

    switch (r.outcome) {
    case EthFrameReceiver::Outcome::NoHeader:
        trace(PelTraceMgrLevel::Debug, fmt::format("InterfaceCamera::GetLiveImage Invalid header packet length {} instead {}", r.headerLength, EthHeader::Length));
        // A frame owed whole is left for the next request to take, never emptied away.
        if (!r.owed)
            EthFrameReceiver::SettleAfterBadHeader();
        return "KO1";
    case EthFrameReceiver::Outcome::BadHeader:
        trace(PelTraceMgrLevel::Debug, fmt::format("InterfaceCamera::GetLiveImage Invalid header ({})", r.header.ToString()));
        EthFrameReceiver::SettleAfterBadHeader();
        return "KO1";
    case EthFrameReceiver::Outcome::Incomplete:
        trace(PelTraceMgrLevel::Debug, fmt::format("Bad Image {} {}/{}", r.lastLength, r.received, r.count));
        return "KO2";
    case EthFrameReceiver::Outcome::Ok:
        break;
    }
    image = frame;
    return "OK";
}
