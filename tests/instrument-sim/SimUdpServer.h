#pragma once

#include "SimUdpCard.h"
#include "SimUdpFault.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The UDP side of the simulated instrument: sends files of its storage card
// and live frames to the host the Ethernet link names, as the processing unit
// does (a 16-byte header, then the data in datagrams), from 127.0.0.1, in a
// thread of its own, at the link's pace (100 Mbit/s unless told otherwise).
// Tests script faults with Script(); counters tell what was sent.
class SimUdpServer {
public:
    static constexpr int64_t LinkRate = 100000000; // bits per second
    static constexpr int DefaultPacketSize = 8192;

    explicit SimUdpServer(SimUdpCard& card);
    ~SimUdpServer();
    SimUdpServer(const SimUdpServer&) = delete;
    SimUdpServer& operator=(const SimUdpServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts the sending thread.
    bool Start();
    void Stop();
    int Port() const { return localPort; }

    // Where transfers go (what "$PU:ethlink" tells the unit).
    void SetTarget(const std::string& ip, int port);
    bool HasTarget() const;
    // Bits per second of payload; 0 sends as fast as the machine allows.
    void SetRate(int64_t bitsPerSecond);
    void SetPacketSize(int bytes);
    // Size of a live frame: the frame itself, or a raw file size.
    void SetFrameSize(int64_t bytes);
    void Script(const SimUdpFault& fault);
    void ClearFaults();
    // Drops the transfers queued and the one under way, late ones included;
    // the link is left as it is.
    void Cancel();
    // What a switch-off or a reboot does: Cancel(), the link goes down and
    // the unit forgets where to send (a link request names it again).
    void PowerOff();
    // A unit that goes on sending for `ms` after a PowerOff: its transfers
    // keep going out (late ones too) and its link stays up until then. When
    // that moment comes the transfers are dropped and the link goes down,
    // unless SetLinkUp(true) came after the last PowerOff (the link was set
    // up again meanwhile); the target is forgotten unless SetTarget came
    // after it. A second PowerOff keeps the first one's moment.
    void SetSendsAfterOff(int ms);
    // The unit's Ethernet link ("$PU:ethlink,1/0"): nothing is sent while it
    // is down. A fresh server's link is up.
    void SetLinkUp(bool up);
    bool LinkUp() const;

    // Queue a transfer; they are sent one after the other. A packetSize above
    // 0 holds for this file only (the console's request asks for 1024).
    void SendFile(const std::string& path, int filePacketSize = 0);
    void SendFrame(int light, int lightCorrection);
    void SendDatagram(const std::string& bytes);

    // Waits until everything queued has been sent; false on time-out.
    bool WaitIdle(int timeoutMs);

    // What has been sent, and the files asked for, in order.
    int TransfersSent() const { return transfers; }
    int64_t DatagramsSent() const { return datagrams; }
    int FramesSent() const { return frames; }
    std::vector<std::string> Requests() const;
    // The name whose SimUdpCard::Generate() bytes make live frame number n (from 1).
    static std::string FrameName(int n);

private:
    struct Job {
        enum Kind { File, Frame, Datagram } kind = File;
        std::string text; // path, frame name or datagram bytes
        int packetSize = 0; // 0: the server's
    };
    void Run();
    void SendTransfer(const std::string& name, int64_t size, bool fromCard, int filePacketSize = 0);
    std::vector<SimUdpFault> TakeFaults(const std::string& name);
    // Waits delayMs; false when the server stops or the transfer is cancelled meanwhile.
    bool Pause(int delayMs, unsigned generation);
    bool Abandoned(unsigned generation);
    // Sends one datagram unless the link is down or its transfer was dropped.
    void Send(const char* data, size_t length, unsigned generation);
    // Both with the mutex held: carries out a deferred power-off whose moment
    // has come; drops every transfer.
    void PowerOffIfDue();
    void ForgetTarget();
    void DropTransfers();

    SimUdpCard& card;
    int fd = -1;
    int localPort = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    unsigned cancelled = 0; // drops so far: a transfer of an older count is dropped
    bool linkUp = true;
    int sendsAfterOffMs = 0;
    bool offPending = false; // a deferred power-off waits for offAt
    bool linkUpSinceOff = false; // SetLinkUp(true) came after that PowerOff
    bool targetSinceOff = false; // SetTarget came after it
    std::chrono::steady_clock::time_point offAt;
    std::vector<SimUdpFault> faults;
    std::vector<std::string> requests;
    uint32_t targetAddress = 0; // network order
    uint16_t targetPort = 0;
    int64_t rate = LinkRate;
    int packetSize = DefaultPacketSize;
    int64_t frameSize = int64_t(SimUdpCard::FrameRows) * SimUdpCard::FrameColumns;
    std::atomic<int> transfers { 0 };
    std::atomic<int64_t> datagrams { 0 };
    std::atomic<int> frames { 0 };
    std::chrono::steady_clock::time_point due;
};
