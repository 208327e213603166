#pragma once

#include "instrument/EthOwedAnswers.h"

#include <opencv2/core/mat.hpp>

#include <string>

// File and frame downloads from the instrument's processing unit over the
// UDP channel: the local end of the link, the link request, one file, the
// file listing "tree.txt" and one live camera frame. Each holds the
// instrument lock for its whole exchange.
namespace InterfaceCamera {

// The local address bound ("localip", "auto" until bound), the port
// ("udpport") and the MAC address sent to an LP unit.
extern std::string HostIP;
extern int UdpPort;
extern std::string HostMAC;
// True once the socket is open; it stays open for the run.
extern bool EthernetReady;
// Whether the last file transfer delivered a complete file; cleared when a
// file or a file list transfer starts.
extern bool LastTransferOK;
// Why the calling thread's last file or file list transfer failed, in the
// operator's words: what the program saw, and what to do; empty after a
// success. Each thread has its own, so a refused caller never touches the
// one of the thread that holds the instrument.
extern thread_local std::string LastTransferError;

constexpr int FrameRows = 2056;
constexpr int FrameColumns = 2464;

// 0 when the socket is ready, else the error of init_eth_socket.
int InitEthernet();
// Asks the processing unit to send to HostIP:UdpPort.
bool OpenEthernetLink();
// The file at path on the instrument's storage, or "" (LastTransferOK false).
// Expects InitEthernet and OpenEthernetLink done.
std::string GetFile(const std::string& path);
// The bytes of "tree.txt", rebuilt first when treeUpdate; "" on failure.
std::string GetFileList(bool treeUpdate);
// What GetLiveImage answers when an answer the unit owes has not come within
// the receive time-out it waits on the operator's thread, or a restart left
// the unit down: no frame was asked, and SettleOwedAnswers, off that thread,
// settles it (restarting the unit when needed) before the next frame.
constexpr const char* LiveNeedsSettling = "KO3";
// What GetLiveImage answers when it waited for late answers of the unit,
// which came: no frame was asked; the next call asks one.
constexpr const char* LiveWaitedForLateAnswers = "KO4";
// "OK" with image replaced by a new frame; "KO1" (no header), "KO2" (frame
// incomplete), LiveNeedsSettling, LiveWaitedForLateAnswers, "Erreur
// Ethernet", or the busy text when another exchange runs. Never restarts
// the unit.
std::string GetLiveImage(cv::Mat& image, int light, int lightCorrection, double exposure, bool openLink);

// The one restart of the processing unit, for every caller: switched off,
// which drops whatever it had yet to send, on, its link brought up and, once
// this program's socket is open, the link towards it opened again. With
// switchOff false, only started and linked (after a restart that stopped there).
UnitRestart RestartUnit(bool switchOff);
// Waits for the answers the unit owes, and restarts it when one does not
// come in time (or starts it when a restart left it down), for as long as
// that takes: for a thread that may wait (the worker). "" once nothing is
// owed, else why not.
std::string SettleOwedAnswers();

}
