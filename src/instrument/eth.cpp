/*
 * Keeps one process-wide UDP socket in atomics, with the errno of each thread's last failure kept
 * thread-locally. init_eth_socket first closes any socket already open, then creates the new one,
 * sets its buffer and time-out, resolves the local address through EthInterfaces and binds; any
 * failure after creation closes the socket again. Every read goes through receiveWhole, whose
 * MSG_TRUNC gives the datagram's real length, and receive turns an over-long datagram into an
 * EMSGSIZE failure. eth_set_socket_aside and eth_restore_socket move the descriptor out and back
 * together with its time-out and granted buffer.
 */
#include "instrument/eth.h"

#include "core/PelTraceMgrChannel.h"
#include "instrument/EthInterfaces.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

// Passed to ChooseAuto when localIP is "auto"; an explicit address ignores it.
const std::string eth_subnet_prefix = "192.168.0";

namespace {
// -1 means no socket; each function loads it once into a local fd and works on that value.
std::atomic<int> g_socket { -1 };
// Set by init_eth_socket; read_eth_socket_peer takes its deadline from it.
std::atomic<int> g_timeoutMs { 0 };
std::atomic<int> g_bufferGranted { 0 };
// Thread-local, so each thread reads back the errno of its own last failure here.
thread_local int g_lastError = 0;

void trace(int level, const std::string& text)
{
    PelTraceMgrChannel::Default()->GetDispatcher()->Trace(level, QStringLiteral("Eth_interfaces"), QString::fromStdString(text));
}

// Records errno and returns it, so a caller can return the errno as its result code in one step.
int fail()
{
    g_lastError = errno;
    return g_lastError;
}

// Gives 0 when getsockopt fails, which setReceiveBuffer then treats as a short grant.
int receivedBuffer(int fd)
{
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, &size) != 0)
        return 0;
    // Linux reports twice what was set (its own bookkeeping); half is for data.
    return value / 2;
}

// Asks for the buffer, reads back what the kernel granted (net.core.rmem_max
// caps it) and, when short, tries the privileged SO_RCVBUFFORCE.
int setReceiveBuffer(int fd, int size)
{
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        return fail();
    int granted = receivedBuffer(fd);
    // Example: asking 4194304 bytes where rmem_max caps the grant at 212992 leaves granted short,
    // so SO_RCVBUFFORCE is tried; it succeeds only for a privileged process.
    if (granted < size) {
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0)
            granted = receivedBuffer(fd);
    }
    // Stored even when short, so eth_receive_buffer_granted reports the real size; a short grant
    // only warns and never fails init.
    g_bufferGranted = granted;
    if (granted < size)
        trace(PelTraceMgrLevel::Warning, fmt::format(
            "init_eth_socket:receive buffer of {} bytes granted, {} asked; raise net.core.rmem_max to keep bursts from the instrument",
            granted, size));
    else
        trace(PelTraceMgrLevel::Information, fmt::format("init_eth_socket:receive buffer of {} bytes", granted));
    return 0;
}

// One datagram's whole length (MSG_TRUNC), at most length bytes of it in buffer.
ssize_t receiveWhole(char* buffer, int length, EthPeer* from, int flags)
{
    const int fd = g_socket;
    if (fd < 0) {
        g_lastError = EBADF;
        return -1;
    }
    sockaddr_in sender {};
    socklen_t senderSize = sizeof sender;
    ssize_t n;
    // Retries on EINTR so that a signal does not pass for a time-out.
    do {
        // A negative length becomes 0: the datagram is consumed and only its length comes back.
        n = recvfrom(fd, buffer, size_t(length < 0 ? 0 : length), MSG_TRUNC | flags,
                     reinterpret_cast<sockaddr*>(&sender), &senderSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        g_lastError = errno;
        return -1;
    }
    // from is written only on success; after a time-out it keeps what the caller put there, which
    // read_eth_socket_peer relies on.
    if (from) {
        from->address = sender.sin_addr.s_addr;
        from->port = sender.sin_port;
    }
    return n;
}

int receive(char* buffer, int length, EthPeer* from)
{
    const ssize_t n = receiveWhole(buffer, length, from, 0);
    if (n < 0)
        return -1;
    // With MSG_TRUNC n is the datagram's real length: longer than asked is a failure.
    if (n > length) {
        g_lastError = EMSGSIZE;
        return -1;
    }
    return int(n);
}
}

std::string EthPeer::ToString() const
{
    in_addr a {};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(port));
}

int init_eth_socket(std::string& localIP, int port, std::string& mac, int receiveBufferSize, int receiveTimeoutMs)
{
    close_eth_socket(); // one socket at a time
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail();
    g_socket = fd;
    g_timeoutMs = receiveTimeoutMs;

    // Example: 1500 ms gives tv_sec 1 and tv_usec 500000; 0 ms gives a zero timeval, so reads
    // block with no time-out.
    timeval tv {};
    tv.tv_sec = receiveTimeoutMs / 1000;
    tv.tv_usec = (receiveTimeoutMs % 1000) * 1000;
    int rc = setReceiveBuffer(fd, receiveBufferSize);
    if (rc == 0 && setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        rc = fail();
    // close_eth_socket may overwrite g_lastError through fail(), so the step's own errno is put
    // back afterwards.
    if (rc != 0) {
        close_eth_socket();
        g_lastError = rc;
        return rc;
    }

    std::vector<EthInterface> interfaces;
    try {
        interfaces = EthInterfaces::List();
    } catch (...) {
        // An explicit address needs no list; the MAC address then stays as it came.
        if (localIP == "auto") {
            close_eth_socket();
            throw;
        }
    }
    if (localIP == "auto") {
        const EthInterface* chosen = EthInterfaces::ChooseAuto(interfaces, eth_subnet_prefix);
        if (!chosen) {
            // Returns 1 rather than an errno, so this case stays distinct from a system failure.
            trace(PelTraceMgrLevel::Error, "init_eth_socket:localIP=127.0.0.1 ");
            close_eth_socket();
            return 1;
        }
        localIP = chosen->address;
    }
    // mac is overwritten only when an interface owns localIP and its formatted address is not
    // empty.
    if (const EthInterface* owner = EthInterfaces::FindByAddress(interfaces, localIP)) {
        const std::string text = EthInterfaces::FormatMac(owner->mac);
        if (!text.empty())
            mac = text;
    }

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    // A port outside 0–65535 or an address that is not dotted IPv4 is refused with EINVAL before
    // bind is tried.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, localIP.c_str(), &local.sin_addr) != 1) {
        errno = EINVAL;
        rc = fail();
    } else if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        rc = fail();
    }
    if (rc != 0) {
        trace(PelTraceMgrLevel::Error, fmt::format("init_eth_socket:bind on port {}/{:#04x}, error {}:{}", port, port, rc, get_wsa_error_text()));
        close_eth_socket();
        g_lastError = rc;
        return rc;
    }
    return 0;
}

int close_eth_socket()
{
    // exchange takes the descriptor exactly once, so two concurrent closes never close the same fd
    // twice.
    const int fd = g_socket.exchange(-1);
    if (fd < 0)
        return 0;
    return ::close(fd) == 0 ? 0 : fail();
}

bool is_eth_socket_open()
{
    return g_socket >= 0;
}

int read_eth_socket(char* buffer, int length)
{
    return receive(buffer, length, nullptr);
}

int read_eth_socket_from(char* buffer, int length, EthPeer* from)
{
    return receive(buffer, length, from);
}

int read_eth_datagram(char* head, int headLength, EthPeer* from, bool wait)
{
    const ssize_t n = receiveWhole(head, headLength, from, wait ? 0 : MSG_DONTWAIT);
    // The datagram's full length is clamped to int and may be larger than headLength.
    return n < 0 ? -1 : int(std::min<ssize_t>(n, 0x7fffffff));
}

int read_eth_socket_peer(char* buffer, int length, const EthPeer& peer)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is checked only after a foreign datagram; a time-out or error returns at once,
    // because from then still equals peer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_timeoutMs.load());
    unsigned foreign = 0;
    for (;;) {
        EthPeer from = peer; // a time-out leaves it, so only a real datagram can be foreign
        const int n = read_eth_socket_from(buffer, length, &from);
        if (from == peer)
            return n;
        // Traced once per call, so a flood of foreign datagrams gives one warning.
        if (++foreign == 1)
            trace(PelTraceMgrLevel::Warning, fmt::format("Datagram from {} ignored: the transfer comes from {}", from.ToString(), peer.ToString()));
        if (Clock::now() >= deadline) {
            g_lastError = ETIMEDOUT;
            return -1;
        }
    }
}

bool eth_wait_readable(int ms)
{
    const int fd = g_socket;
    if (fd < 0)
        return false;
    pollfd p { fd, POLLIN, 0 };
    int r;
    do {
        // A negative ms is clamped to 0, so the poll returns at once instead of blocking.
        r = ::poll(&p, 1, std::max(ms, 0));
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

unsigned purge_socket()
{
    unsigned total = 0;
    char scrap[16];
    // The cap bounds the loop when datagrams keep arriving; an EINTR retry also uses up one pass.
    for (int i = 0; i < 1000000; ++i) {
        const int fd = g_socket;
        if (fd < 0)
            break;
        // MSG_TRUNC gives the real length of a datagram longer than the scrap.
        const ssize_t n = recv(fd, scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Adds each datagram's full length, not just the 16 bytes copied into scrap.
        total += unsigned(n);
    }
    if (total > 0)
        trace(PelTraceMgrLevel::Information, fmt::format("purge_socket of {}", total));
    return total;
}

int eth_last_error()
{
    return g_lastError;
}

std::string get_wsa_error_text()
{
    char buffer[1024];
    // The GNU strerror_r returns the text itself, either in buffer or in static storage.
    const char* text = strerror_r(g_lastError, buffer, sizeof buffer);
    std::string s = text ? text : "";
    if (s.empty())
        s = fmt::format("Unknown error {}", g_lastError);
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    // Line breaks become spaces and the text is cut to 1022 characters, so it stays one line.
    return s.substr(0, 1022);
}

eth_socket_state_t eth_set_socket_aside()
{
    eth_socket_state_t saved;
    // The fd stays open; with g_socket at -1, the next init_eth_socket leaves it untouched and
    // opens a new one.
    saved.fd = g_socket.exchange(-1);
    saved.timeoutMs = g_timeoutMs;
    saved.bufferGranted = g_bufferGranted;
    return saved;
}

void eth_restore_socket(const eth_socket_state_t& saved)
{
    // The temporary socket is closed first; the time-out and buffer are then restored so the
    // accessors describe the socket put back.
    close_eth_socket();
    g_timeoutMs = saved.timeoutMs;
    g_bufferGranted = saved.bufferGranted;
    g_socket = saved.fd;
}

int eth_receive_timeout_ms()
{
    return g_timeoutMs;
}

int eth_receive_buffer_granted()
{
    return g_bufferGranted;
}

int eth_local_port()
{
    return ntohs(eth_local_end().port);
}

EthPeer eth_local_end()
{
    EthPeer end;
    sockaddr_in local {};
    socklen_t size = sizeof local;
    const int fd = g_socket;
    // With no socket or a failed getsockname, the zeros of a default EthPeer are returned.
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return end;
    end.address = local.sin_addr.s_addr;
    end.port = local.sin_port;
    return end;
}
