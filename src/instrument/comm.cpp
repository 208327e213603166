#include "instrument/comm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

comm_callback_t comm_log_cb = nullptr;
comm_callback_t comm_send_cb = nullptr;
comm_callback_t comm_recv_cb = nullptr;
std::string comm_port_name;
std::string comm_open_error;
int comm_baudrate = 0;
int comm_answer_cut_ms = 60000;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The read rule of the line: a read returns 5 ms after the last byte, once
// 1023 bytes have come, or 100 ms after it began.
constexpr int kInterByteMs = 5;
constexpr milliseconds kReadTotal(100);
constexpr std::size_t kReadChunk = 1023;
// A stalled write (nothing accepted by the driver) gives up after this.
constexpr int kWriteStallMs = 5000;

std::atomic<int> g_fd{-1};
// Set when an answer was cut: the rest of the operation neither sends nor reads.
std::atomic<bool> g_lineCut{false};
// The line's last traffic (a command written, a byte read), in ticks of Clock.
std::atomic<Clock::rep> g_lastActivity{0};

void touch()
{
    g_lastActivity = Clock::now().time_since_epoch().count();
}

void report(const std::string& text)
{
    if (comm_log_cb)
        comm_log_cb(text);
}

// Whole milliseconds until `deadline`, rounded up so a wait never ends early.
int remaining_ms(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    return left > 0 ? int((left + 999) / 1000) : 0;
}

// Drops the NUL bytes of data[0, size) in place; returns how many bytes are left.
std::size_t drop_nuls(char* data, std::size_t size)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            data[kept++] = data[i];
    return kept;
}

// One read under the line's rule. Returns the number of bytes (0 on a quiet
// line) or -1 when the read failed with nothing read.
//
// NUL bytes are line noise (a floating or disturbed line): they are dropped
// wherever they come and neither begin nor prolong a read, so a line that
// brings only NULs reads as a quiet one and an answer amid them is kept whole.
int read_chunk(int fd, char* buffer, std::size_t capacity)
{
    const auto deadline = Clock::now() + kReadTotal;
    auto gapEnd = deadline;
    std::size_t n = 0;
    while (n < capacity) {
        const int left = remaining_ms(n == 0 ? deadline : std::min(deadline, gapEnd));
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return n ? int(n) : -1;
        }
        if (r == 0)
            break;
        if (p.revents & POLLIN) {
            const ssize_t k = ::read(fd, buffer + n, capacity - n);
            if (k > 0) {
                const std::size_t kept = drop_nuls(buffer + n, std::size_t(k));
                if (kept > 0) {
                    n += kept;
                    gapEnd = Clock::now() + milliseconds(kInterByteMs);
                    touch();
                }
                continue;
            }
            if (k < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
        }
        // Hang-up, error, or end of file: the device is gone.
        if (errno == 0)
            errno = EIO;
        return n ? int(n) : -1;
    }
    return int(n);
}

speed_t speed_code(int baudrate)
{
    switch (baudrate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

bool write_all(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t k = ::write(fd, data + done, size - done);
        if (k > 0) {
            done += std::size_t(k);
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, kWriteStallMs);
            if (r > 0 && (p.revents & POLLOUT))
                continue;
            if (r == 0)
                errno = ETIMEDOUT;
            else if (r > 0)
                errno = EIO;
            if (r < 0 && errno == EINTR)
                continue;
        }
        return false;
    }
    return true;
}

} // namespace

std::string comm_device_name(const std::string& port)
{
    std::size_t pos = 0;
    long long number = 0;
    try {
        number = std::stoll(port, &pos, 10);
    } catch (const std::exception&) {
        return port;
    }
    if (pos != port.size() || number < 1)
        return port;
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::string get_last_error_text()
{
    char buffer[1024];
    const char* text = strerror_r(errno, buffer, sizeof buffer);
    std::string result = text ? text : "Unknown error";
    for (char& c : result)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (result.size() > 1023)
        result.resize(1023);
    return result;
}

bool init_comm(const std::string& port, int baudrate)
{
    comm_baudrate = baudrate;
    comm_port_name = comm_device_name(port);
    comm_open_error.clear();
    if (is_comm_open())
        close_comm();

    const std::string& name = comm_port_name;
    // The reason is kept for the operator's box as well as reported.
    const auto refuse = [](const char* step, const std::string& reason) {
        comm_open_error = reason;
        report(std::string("init_comm:Error while ") + step + " " + comm_port_name + " : " + reason);
        return false;
    };
    // A bare word would open a file of the working directory.
    if (name.empty() || name[0] != '/')
        return refuse("opening", "not a serial device");
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse("opening", get_last_error_text());
    // TIOCEXCL (below) does not stop root. The advisory lock stops another
    // instance of this program whoever runs it, before it touches the
    // settings or the input of the line in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const std::string reason = errno == EWOULDBLOCK ? "Device or resource busy (locked by another program)"
                                                        : get_last_error_text();
        ::close(fd);
        return refuse("opening", reason);
    }

    auto fail = [&](const std::string& text) {
        ::close(fd);
        return refuse("SetCommState", text);
    };
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return fail(get_last_error_text());
    const speed_t speed = speed_code(baudrate);
    if (speed == B0)
        return fail("unsupported speed " + std::to_string(baudrate));
    // Raw 8N1, no flow control: the driver's cooked defaults would turn "\n"
    // into "\r\n", echo and buffer by line. Timing is done with poll.
    ::cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)
        return fail(get_last_error_text());
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(get_last_error_text());
    // tcsetattr succeeds when any change took; check the ones that matter.
    termios check{};
    if (::tcgetattr(fd, &check) != 0)
        return fail(get_last_error_text());
    if ((check.c_lflag & (ICANON | ECHO | ISIG)) || (check.c_oflag & OPOST) || (check.c_iflag & (ICRNL | IXON))
        || (check.c_cflag & (CSIZE | PARENB)) != CS8)
        return fail("the device refused raw mode");
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const std::string reason = get_last_error_text();
        ::close(fd);
        return refuse("opening", reason);
    }
    ::tcflush(fd, TCIOFLUSH);
    g_lineCut = false;
    g_fd = fd;
    return true;
}

bool is_comm_open()
{
    return g_fd >= 0;
}

bool close_comm()
{
    const int fd = g_fd.exchange(-1);
    g_lineCut = false;
    if (fd < 0)
        return false;
    // The exclusive flag outlives our descriptor while anyone else holds the
    // device; clear it so the next open succeeds. The lock is released even
    // while a child process still holds a copy of the descriptor.
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return true;
}

bool send_message(const char* format, ...)
{
    const int fd = g_fd;
    if (fd < 0) {
        report("send_message : Initialisation not OK");
        return false;
    }
    // The operation ended when its answer was cut; nothing more goes out.
    if (g_lineCut)
        return false;
    char buffer[comm_max_line + 2];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, comm_max_line + 1, format, args);
    va_end(args);
    if (length < 0) {
        report("send_message : Invalid command format");
        return false;
    }
    if (comm_send_cb)
        comm_send_cb(std::string(buffer));
    if (std::size_t(length) > comm_max_line) {
        report("send_message : Command longer than " + std::to_string(comm_max_line) + " characters, not sent");
        return false;
    }
    buffer[length] = '\n';
    const bool written = write_all(fd, buffer, std::size_t(length) + 1);
    touch(); // even a part of a line may be answered
    if (!written) {
        report("send_message: WriteFile Error : " + get_last_error_text());
        return false;
    }
    return true;
}

bool get_message(std::string& answer, bool* got, unsigned tries)
{
    answer.clear();
    const int fd = g_fd;
    if (fd < 0) {
        report("get_message : Initialisation not OK");
        *got = true;
        return false;
    }
    // An answer of this operation was cut: no loop may read again after it.
    if (g_lineCut) {
        *got = true;
        return false;
    }
    if (tries == 0)
        tries = 1;
    *got = false;
    const auto started = Clock::now();
    Clock::time_point cutAt;
    bool result = true;
    unsigned silent = 0;
    char buffer[kReadChunk];
    for (;;) {
        errno = 0;
        const int n = read_chunk(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (!*got)
                cutAt = Clock::now() + milliseconds(comm_answer_cut_ms);
            answer.append(buffer, std::size_t(n));
            *got = true;
            if (answer.size() > comm_max_answer) {
                answer.resize(comm_max_answer);
                report("get_message : Answer longer than " + std::to_string(comm_max_answer) + " bytes, cut");
                g_lineCut = true;
                result = false;
                break;
            }
            if (Clock::now() >= cutAt) {
                const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
                report("The line never went quiet: answer cut after " + std::to_string(answer.size()) + " bytes in "
                    + std::to_string(took / 1000) + "." + std::to_string(took % 1000 / 100)
                    + " s; the operation stops here");
                g_lineCut = true;
                result = false;
                break;
            }
            continue;
        }
        result = (n == 0);
        ++silent;
        if (silent >= tries || *got)
            break;
    }
    if (comm_recv_cb)
        comm_recv_cb(answer);
    return result;
}

bool comm_line_cut()
{
    return g_lineCut;
}

void comm_begin_operation()
{
    g_lineCut = false;
}

std::string read_answer(unsigned tries)
{
    std::string answer;
    bool got = false;
    get_message(answer, &got, tries);
    return answer;
}

std::string first_answer(int reads, int pauseMs)
{
    std::string answer;
    bool got = false;
    for (int i = 0; i < reads; ++i) {
        get_message(answer, &got, 1);
        if (got)
            break;
        if (pauseMs > 0)
            std::this_thread::sleep_for(milliseconds(pauseMs));
    }
    return answer;
}

bool purge_comm(bool drain)
{
    const int fd = g_fd;
    const bool ok = fd >= 0 && ::tcflush(fd, TCIFLUSH) == 0;
    if (drain)
        read_answer(1);
    return ok;
}

void expect_answer(const std::string& expected, unsigned tries)
{
    const std::string answer = read_answer(tries);
    if (answer.find(expected) == std::string::npos)
        throw std::runtime_error("Invalid answer : " + expected + " not found");
}

std::chrono::steady_clock::time_point comm_last_activity()
{
    return Clock::time_point(Clock::duration(g_lastActivity.load()));
}

bool comm_take_unread(bool traffic)
{
    const int fd = g_fd;
    if (fd < 0 || g_lineCut)
        return false;
    std::string taken;
    char buffer[kReadChunk];
    // Bounded: a line that never stops is read in later calls.
    while (taken.size() < comm_max_answer) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t k = ::read(fd, buffer, sizeof buffer);
        if (k <= 0)
            break;
        taken.append(buffer, drop_nuls(buffer, std::size_t(k)));
    }
    if (taken.empty())
        return false;
    if (traffic)
        touch();
    if (comm_recv_cb)
        comm_recv_cb(taken);
    return true;
}

bool comm_wait_quiet(int quietMs, int maxMs)
{
    const auto deadline = Clock::now() + milliseconds(std::max(maxMs, 0));
    for (;;) {
        comm_take_unread();
        const auto quietUntil = comm_last_activity() + milliseconds(quietMs);
        const auto now = Clock::now();
        if (now >= quietUntil)
            return true;
        const int fd = g_fd;
        if (now >= deadline || fd < 0 || g_lineCut)
            return fd < 0;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, std::max(1, remaining_ms(std::min(quietUntil, deadline))));
    }
}
