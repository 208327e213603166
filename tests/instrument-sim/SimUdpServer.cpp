/*
 * Callers queue jobs under the mutex and the thread started by Start() pops them one at a time in
 * Run(). A file or frame goes through SendTransfer(), which takes its share of the scripted
 * faults, writes the 16-byte header and then the data datagrams in a fault-adjusted order. Every
 * datagram passes through Send(), which paces it and sends only while the link is up, a target is
 * set and the job's generation still equals `cancelled`. Cancel() and PowerOff() bump that counter
 * to stop the transfer under way. A deferred power-off is carried out by PowerOffIfDue(), which
 * the waits and sends call whenever they check their state.
 */
#include "SimUdpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace {
// Writes low byte first whatever the host's order; a negative value goes through uint32_t, so -1
// becomes four 0xFF bytes.
void putLittleEndian(char* p, int32_t v)
{
    const auto u = uint32_t(v);
    p[0] = char(u);
    p[1] = char(u >> 8);
    p[2] = char(u >> 16);
    p[3] = char(u >> 24);
}
}

SimUdpServer::SimUdpServer(SimUdpCard& c)
    : card(c)
{
}

SimUdpServer::~SimUdpServer()
{
    Stop();
}

bool SimUdpServer::Start()
{
    // Calling Start() while the socket is open does nothing more.
    if (fd >= 0)
        return true;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left 0, so the system picks a free port and getsockname() reads it back.
    socklen_t size = sizeof local;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        ::close(fd);
        fd = -1;
        return false;
    }
    localPort = ntohs(local.sin_port);
    // Cleared so that a server stopped earlier can start again.
    stopping = false;
    thread = std::thread([this] { Run(); });
    return true;
}

void SimUdpServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    // The socket is closed only after the thread has joined, so Send() never uses a closed
    // descriptor.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void SimUdpServer::SetTarget(const std::string& ip, int port)
{
    in_addr a {};
    std::lock_guard<std::mutex> lock(mutex);
    // Counts as a target request even when the address is refused, so a deferred power-off keeps
    // this cleared target.
    targetSinceOff = true;
    // An unparsable address or a port outside 1..65535 clears the target, so HasTarget() is false
    // and Send() drops everything.
    if (inet_pton(AF_INET, ip.c_str(), &a) == 1 && port > 0 && port < 65536) {
        targetAddress = a.s_addr;
        targetPort = htons(uint16_t(port));
    } else {
        targetAddress = 0;
        targetPort = 0;
    }
}

bool SimUdpServer::HasTarget() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return targetPort != 0;
}

void SimUdpServer::SetRate(int64_t bitsPerSecond)
{
    std::lock_guard<std::mutex> lock(mutex);
    rate = bitsPerSecond;
}

void SimUdpServer::SetPacketSize(int bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    packetSize = bytes;
}

void SimUdpServer::SetFrameSize(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    frameSize = bytes;
}

void SimUdpServer::Script(const SimUdpFault& fault)
{
    std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(fault);
}

void SimUdpServer::ClearFaults()
{
    std::lock_guard<std::mutex> lock(mutex);
    faults.clear();
}

void SimUdpServer::DropTransfers()
{
    // The caller holds the mutex. Bumping `cancelled` makes the generation held by the transfer
    // under way stale, and the notify wakes it from a Pause().
    jobs.clear();
    ++cancelled;
    wake.notify_all();
}

void SimUdpServer::Cancel()
{
    std::lock_guard<std::mutex> lock(mutex);
    DropTransfers();
}

void SimUdpServer::PowerOff()
{
    std::lock_guard<std::mutex> lock(mutex);
    linkUpSinceOff = false;
    targetSinceOff = false;
    // Deferred: queue, link and target stay as they are until offAt, and only the since-off flags
    // are reset.
    if (sendsAfterOffMs > 0) {
        if (!offPending) {
            offPending = true;
            offAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(sendsAfterOffMs);
        }
        wake.notify_all(); // the sending thread now also waits for offAt
        return;
    }
    // An immediate power-off also cancels a deferred one still pending.
    offPending = false;
    DropTransfers();
    linkUp = false;
    ForgetTarget();
}

void SimUdpServer::ForgetTarget()
{
    targetAddress = 0;
    targetPort = 0;
}

void SimUdpServer::PowerOffIfDue()
{
    // Runs in Run(), Pause(), Abandoned() and Send(), so the deferred off takes effect at the
    // first of these checks after offAt.
    if (!offPending || std::chrono::steady_clock::now() < offAt)
        return;
    offPending = false;
    DropTransfers();
    // A link set up again after the switch-off belongs to the unit's next start.
    if (!linkUpSinceOff)
        linkUp = false;
    if (!targetSinceOff)
        ForgetTarget();
}

void SimUdpServer::SetSendsAfterOff(int ms)
{
    std::lock_guard<std::mutex> lock(mutex);
    sendsAfterOffMs = ms;
}

void SimUdpServer::SetLinkUp(bool up)
{
    std::lock_guard<std::mutex> lock(mutex);
    linkUp = up;
    if (up)
        linkUpSinceOff = true;
}

bool SimUdpServer::LinkUp() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return linkUp;
}

void SimUdpServer::SendFile(const std::string& path, int filePacketSize)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded even when the transfer later turns out silent or is dropped.
    requests.push_back(path);
    jobs.push_back({ Job::File, path, filePacketSize });
    wake.notify_all();
}

void SimUdpServer::SendFrame(int light, int lightCorrection)
{
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(fmt::format("framedump,{},{}", light, lightCorrection));
    jobs.push_back({ Job::Frame, std::string() });
    wake.notify_all();
}

void SimUdpServer::SendDatagram(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back({ Job::Datagram, bytes });
    wake.notify_all();
}

bool SimUdpServer::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // `busy` covers the job already popped and still sending. Checking only `jobs.empty()` would
    // return while its datagrams are still going out.
    return idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return jobs.empty() && !busy; });
}

std::vector<std::string> SimUdpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

std::string SimUdpServer::FrameName(int n)
{
    return fmt::format("framedump/{}", n);
}

void SimUdpServer::Run()
{
    for (;;) {
        Job job;
        unsigned generation;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Reached after each job has finished, so WaitIdle() wakes here.
            busy = false;
            idle.notify_all();
            for (;;) {
                PowerOffIfDue();
                if (stopping)
                    return;
                if (!jobs.empty())
                    break;
                // With a deferred off pending, the thread wakes at offAt even if no job arrives.
                if (offPending)
                    wake.wait_until(lock, offAt);
                else
                    wake.wait(lock);
            }
            job = jobs.front();
            jobs.pop_front();
            busy = true;
            generation = cancelled;
        }
        switch (job.kind) {
        case Job::File:
            // Size() returns -1 for an absent file, and SendTransfer() answers that with a
            // negative-size header.
            SendTransfer(job.text, card.Size(job.text), true, job.packetSize);
            break;
        case Job::Frame: {
            int64_t size;
            {
                std::lock_guard<std::mutex> lock(mutex);
                size = frameSize;
            }
            // The counter rises before naming, so the first frame is "framedump/1". It counts
            // frames begun, dropped ones included.
            SendTransfer(FrameName(++frames), size, false);
            break;
        }
        case Job::Datagram:
            // A raw datagram gets no header and no faults.
            Send(job.text.data(), job.text.size(), generation);
            break;
        }
    }
}

std::vector<SimUdpFault> SimUdpServer::TakeFaults(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<SimUdpFault> now;
    // For each matching fault, `after` counts down first and then `transfers`. With after 2 and
    // transfers 1, the third matching transfer is spoilt and the fault is then removed.
    for (SimUdpFault& f : faults) {
        if (!f.path.empty() && f.path != name)
            continue;
        if (f.after > 0) {
            --f.after;
        } else if (f.transfers > 0) {
            now.push_back(f);
            --f.transfers;
        }
    }
    faults.erase(std::remove_if(faults.begin(), faults.end(), [](const SimUdpFault& f) { return f.transfers <= 0; }), faults.end());
    return now;
}

bool SimUdpServer::Pause(int delayMs, unsigned generation)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        PowerOffIfDue();
        if (stopping || cancelled != generation)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return true;
        // A deferred power-off that comes first drops the transfer then.
        wake.wait_until(lock, offPending ? std::min(end, offAt) : end);
    }
}

bool SimUdpServer::Abandoned(unsigned generation)
{
    std::lock_guard<std::mutex> lock(mutex);
    PowerOffIfDue();
    return stopping || cancelled != generation;
}

void SimUdpServer::SendTransfer(const std::string& name, int64_t size, bool fromCard, int filePacketSize)
{
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(mutex);
        generation = cancelled;
    }
    const std::vector<SimUdpFault> spoil = TakeFaults(name);
    auto has = [&](SimUdpFault::Kind k) {
        return std::any_of(spoil.begin(), spoil.end(), [k](const SimUdpFault& f) { return f.kind == k; });
    };
    // Silent transfers and transfers dropped later are counted too.
    ++transfers;
    if (has(SimUdpFault::Silent))
        return;
    // Several Late faults wait one after another, so their delays add up.
    for (const SimUdpFault& f : spoil)
        if (f.kind == SimUdpFault::Late && !Pause(f.delayMs, generation))
            return;

    int packet;
    {
        std::lock_guard<std::mutex> lock(mutex);
        packet = filePacketSize > 0 ? filePacketSize : packetSize;
    }
    // Pacing starts afresh for this transfer.
    due = std::chrono::steady_clock::now();
    char header[16];
    // An absent file gets count 0, size -1 and the packet size, and nothing follows.
    if (size < 0 || has(SimUdpFault::MissingFile)) {
        putLittleEndian(header, 0);
        putLittleEndian(header + 4, -1);
        putLittleEndian(header + 8, packet);
        putLittleEndian(header + 12, 0);
        Send(header, sizeof header, generation);
        return;
    }
    // Rounds up. For example, 5066000 bytes in 8192-byte packets make 619 datagrams, the last one
    // 3344 bytes long. A file of size 0 gets a header alone.
    const int count = int((size + packet - 1) / packet);
    putLittleEndian(header, has(SimUdpFault::BadHeader) ? count + 1 : count);
    putLittleEndian(header + 4, has(SimUdpFault::NoSize) ? 0 : int32_t(size));
    putLittleEndian(header + 8, packet);
    putLittleEndian(header + 12, 0);
    if (!has(SimUdpFault::LoseHeader))
        Send(header, has(SimUdpFault::ShortHeader) ? 12 : sizeof header, generation);

    // The order in which the data datagrams go out, faults applied.
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        order.push_back(i);
    std::vector<bool> oversize(size_t(count), false);
    // Faults act in script order on the current order and find their datagram by value. An index
    // out of range, or one already lost, is skipped. Duplicate puts a copy in front, and Reorder
    // swaps with whatever follows.
    for (const SimUdpFault& f : spoil) {
        if (f.datagram < 0 || f.datagram >= count)
            continue;
        auto at = std::find(order.begin(), order.end(), f.datagram);
        if (at == order.end())
            continue;
        if (f.kind == SimUdpFault::Lose)
            order.erase(at);
        else if (f.kind == SimUdpFault::Duplicate)
            order.insert(at, f.datagram);
        else if (f.kind == SimUdpFault::Reorder && at + 1 != order.end())
            std::iter_swap(at, at + 1);
        else if (f.kind == SimUdpFault::Oversize)
            oversize[size_t(f.datagram)] = true;
    }

    // Sized for an oversize datagram.
    std::vector<char> datagram(size_t(packet) + 100);
    for (size_t at = 0; at < order.size(); ++at) {
        const int i = order[at];
        if (Abandoned(generation))
            return;
        for (const SimUdpFault& f : spoil)
            if (f.kind == SimUdpFault::RestLate && f.datagram == int(at)) {
                if (!Pause(f.delayMs, generation))
                    return;
                due = std::chrono::steady_clock::now();
            }
        const int64_t offset = int64_t(i) * packet;
        const int length = int(std::min<int64_t>(packet, size - offset));
        if (fromCard)
            card.Read(name, offset, length, datagram.data());
        else
            SimUdpCard::Generate(name, offset, length, datagram.data());
        // Pads to packet + 100 bytes. The padding holds whatever the buffer last held, zeros at
        // first.
        const int extra = oversize[size_t(i)] ? packet + 100 - length : 0;
        Send(datagram.data(), size_t(length + extra), generation);
    }
    if (has(SimUdpFault::StaleAfter)) {
        // A header-shaped datagram: count 1, size 16, packet size 16, with the remaining bytes
        // zero.
        char stray[16] = { 1, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0 };
        Send(stray, sizeof stray, generation);
    }
}

void SimUdpServer::Send(const char* data, size_t length, unsigned generation)
{
    sockaddr_in to {};
    int64_t bitsPerSecond = 0;
    // The link up, a target, the transfer not dropped.
    auto sendable = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        PowerOffIfDue();
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = targetAddress;
        to.sin_port = targetPort;
        bitsPerSecond = rate;
        return linkUp && to.sin_port != 0 && cancelled == generation && !stopping;
    };
    if (!sendable())
        return;
    if (bitsPerSecond > 0) {
        // The link's pace: each datagram takes its bits' time; a late start is not made up in a burst.
        const auto now = std::chrono::steady_clock::now();
        if (due < now - std::chrono::milliseconds(1))
            due = now - std::chrono::milliseconds(1);
        if (due > now)
            std::this_thread::sleep_until(due);
        // At 100 Mbit/s an 8192-byte datagram is 65536 bits, so the next one is due 655360 ns
        // later.
        due += std::chrono::nanoseconds(int64_t(length) * 8 * 1000000000 / bitsPerSecond);
        // The link may have gone down, or the transfer been dropped, meanwhile.
        if (!sendable())
            return;
    }
    ssize_t n;
    do {
        n = sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (n < 0 && (errno == EINTR || errno == ENOBUFS));
    // Counts every datagram that passed the checks, even when sendto() failed.
    ++datagrams;
}
