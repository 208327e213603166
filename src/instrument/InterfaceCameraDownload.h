#pragma once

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
// "OK" with image replaced by a new frame; "KO1" (no header, or the unit
// restarted to drop an answer it owed: its camera settings are to be sent
// again), "KO2" (frame incomplete), "Erreur Ethernet", or the busy text when
// another exchange runs.
std::string GetLiveImage(cv::Mat& image, int light, int lightCorrection, double exposure, bool openLink);

}
