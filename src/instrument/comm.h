#pragma once

#include <chrono>
#include <string>

// The one RS232 link to the instrument's controller: one ASCII command line
// out, one answer back (everything until the line has been quiet for 100 ms).
// Plain functions over process-wide state; callers hold the instrument lock
// (InstrumentLock) for each whole operation.

using comm_callback_t = void (*)(const std::string& text);

// Error texts of the module; null until installed.
extern comm_callback_t comm_log_cb;
// Each formatted command line, without its line feed, before it is written.
extern comm_callback_t comm_send_cb;
// The whole answer collected by each get_message on an open port (also empty).
extern comm_callback_t comm_recv_cb;

// The device name of the last init_comm call (set even when opening fails).
extern std::string comm_port_name;
// Why the last init_comm call failed, in the system's words ("Device or
// resource busy (locked by another program)" when another instance holds
// the port); empty after one that succeeded.
extern std::string comm_open_error;
// The speed of the last init_comm call.
extern int comm_baudrate;

// Longest command line, without its line feed.
constexpr std::size_t comm_max_line = 1023;
// One answer never grows past this; a longer one is cut.
constexpr std::size_t comm_max_answer = 1024 * 1024;
// An answer still coming this long after its first byte is cut: the line never
// went quiet. 60 s; tests shorten it.
extern int comm_answer_cut_ms;

// The device a "serialport" setting names: a number N means /dev/ttyS<N-1>
// (numbers below 1 name no device and stay as written), anything else is a
// device path used as it stands.
std::string comm_device_name(const std::string& port);

// Opens the device that `port` names (see comm_device_name) at `baudrate`,
// raw 8N1 without flow control, exclusive: TIOCEXCL and an advisory lock
// (flock) that close_comm releases, so that another instance of the program
// is refused the port, also when run by root. The caller closes any open port
// first. False, with an error text, when the device cannot be opened or set up.
bool init_comm(const std::string& port, int baudrate);
bool is_comm_open();
// False when no port was open.
bool close_comm();

// The system's text for the calling thread's last error (errno), one line.
std::string get_last_error_text();

// Formats one command line with printf rules and writes it with its line feed;
// true when every byte went out. Text that is not a format goes through "%s".
bool send_message(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Collects one answer. Waits through up to `tries` silent reads of 100 ms for
// the first byte; once data came, the first quiet read ends the answer. NUL
// bytes are line noise: dropped, and a read of nothing else is a silent one.
// `*got` tells whether anything arrived. True when the last read ended by
// time-out, false when a read failed or the answer was cut.
//
// An answer that passes its bounds (comm_max_answer bytes, or
// comm_answer_cut_ms after its first byte) is cut with an error text, and
// that ends the whole operation: until the next operation takes the
// instrument lock (or the port is opened or closed again), send_message sends
// nothing and get_message returns at once, empty, with `*got` true and false,
// so that no retry loop waits again on a line that never goes quiet.
bool get_message(std::string& answer, bool* got, unsigned tries);

// True once an answer of the current operation was cut (see get_message).
bool comm_line_cut();
// A new operation on the instrument begins (InstrumentLock calls this when a
// thread takes the lock first): a cut of the previous one no longer counts.
void comm_begin_operation();

// Reads one answer as get_message does and returns it.
std::string read_answer(unsigned tries);

// Reads with one try until an answer arrives, at most `reads` times, pausing
// `pauseMs` after each silent read; "" when none came.
std::string first_answer(int reads, int pauseMs = 0);

// Throws away what was received and not read; with `drain` it then reads one
// answer with one try and drops it too.
bool purge_comm(bool drain);

// Reads one answer; throws std::runtime_error "Invalid answer : <expected> not
// found" unless `expected` occurs in it.
void expect_answer(const std::string& expected, unsigned tries);

// When the line last carried anything: a command written or a byte read.
std::chrono::steady_clock::time_point comm_last_activity();

// Takes, without waiting, what the controller sent and nobody read (late
// answers of earlier commands), and drops it; the receive hook still sees
// it. With traffic, it counts as the line's traffic now (the caller has
// looked at the line since a moment ago); without, it came at a time
// nobody knows. True when anything came.
bool comm_take_unread(bool traffic = true);

// Reads and drops what the controller sends until the line has carried
// nothing for quietMs, at most maxMs: an answer still due on the line must
// not pass for the next command's. True when the line is quiet (or closed).
bool comm_wait_quiet(int quietMs, int maxMs);
