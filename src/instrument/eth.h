#pragma once

#include <cstdint>
#include <string>

// The UDP file channel: one process-wide socket on which the instrument's
// processing unit sends files and frames. Datagrams longer than the caller's
// buffer are failed receives (MSG_TRUNC), never silent truncations.

// The preferred beginning of the local address when it is chosen automatically.
extern const std::string eth_subnet_prefix;

// The sender of a datagram.
struct EthPeer {
    uint32_t address = 0; // network byte order
    uint16_t port = 0;    // network byte order
    bool operator==(const EthPeer& o) const { return address == o.address && port == o.port; }
    bool operator!=(const EthPeer& o) const { return !(*this == o); }
    std::string ToString() const;
};

// Creates the socket, sets its receive buffer (read back; a Warning when the
// kernel grants less) and time-out, resolves localIP ("auto": an IPv4
// interface that is up, never 127.0.0.0/8), fills mac with that interface's
// hardware address and binds. 0 on success, 1 when "auto" finds only
// loopback, else the errno of the failed step. Throws std::runtime_error when
// the local interfaces cannot be listed for "auto".
int init_eth_socket(std::string& localIP, int port, std::string& mac, int receiveBufferSize, int receiveTimeoutMs);
int close_eth_socket();
bool is_eth_socket_open();

// One datagram of at most length bytes: its length, or -1 on time-out, error
// or a datagram longer than length (which is consumed).
int read_eth_socket(char* buffer, int length);
// As read_eth_socket, and tells who sent it.
int read_eth_socket_from(char* buffer, int length, EthPeer* from);

// As read_eth_socket, taking only datagrams from peer: those of any other
// sender are thrown away, and the wait stays within one receive time-out.
int read_eth_socket_peer(char* buffer, int length, const EthPeer& peer);

// One datagram, whatever its length: its first (at most) headLength bytes in
// head, its sender in from, and its whole length as the result (which may
// pass headLength); -1 on time-out or error. Without wait, only a datagram
// already waiting is taken.
int read_eth_datagram(char* head, int headLength, EthPeer* from, bool wait = true);

// Waits at most ms for a datagram: true when one waits on the socket.
bool eth_wait_readable(int ms);

// Throws away every datagram already waiting; returns the bytes thrown away.
unsigned purge_socket();

// The errno of the last failure of this module in the calling thread
// (EAGAIN: time-out; EMSGSIZE: a datagram longer than the buffer).
int eth_last_error();

// The system's text for the last failure of this module in the calling thread.
std::string get_wsa_error_text();

// A socket of a caller's own for one operation (the console naming another
// address or port): eth_set_socket_aside takes the process-wide socket out of
// use, open and untouched, so that init_eth_socket opens another;
// eth_restore_socket closes that one and puts the set-aside socket back. The
// caller holds the instrument lock in between.
struct eth_socket_state_t {
    int fd = -1;
    int timeoutMs = 0;
    int bufferGranted = 0;
};
eth_socket_state_t eth_set_socket_aside();
void eth_restore_socket(const eth_socket_state_t& saved);

// The local port the socket is bound to (0 when none).
int eth_local_port();

// The address and port the socket is bound to (zeros when none): where the
// instrument sends, whichever socket is open there.
EthPeer eth_local_end();

// The receive time-out and buffer of the open socket (bytes usable for data).
int eth_receive_timeout_ms();
int eth_receive_buffer_granted();
