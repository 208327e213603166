/*
 * Lists the machine's IPv4 addresses through getifaddrs and pairs each one with the hardware
 * address of its interface. A global lister, guarded by a mutex, can replace the system listing.
 * List copies that lister under the lock and calls it outside the lock. ChooseAuto and
 * FindByAddress return pointers into the caller's vector, so those pointers are valid only while
 * that vector is unchanged.
 */
#include "instrument/EthInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {
std::mutex g_listerMutex;
EthInterfaces::Lister g_lister;
}

std::vector<EthInterface> EthInterfaces::System()
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        throw std::runtime_error(std::string("init_eth_socket:getifaddrs error : ") + std::to_string(errno) + " " + std::strerror(errno));

    std::vector<EthInterface> list;
    // getifaddrs gives hardware addresses and IPv4 addresses as separate rows, in any order. The
    // hardware addresses are collected here by interface name and joined to the IPv4 rows after
    // the loop.
    std::map<std::string, std::string> macs;
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name)
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            // Only 6-byte hardware addresses are kept. Any other length leaves mac empty, and
            // FormatMac then renders it as an empty string.
            if (ll->sll_halen == 6)
                macs[a->ifa_name] = std::string(reinterpret_cast<const char*>(ll->sll_addr), 6);
        } else if (a->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            EthInterface i;
            i.name = a->ifa_name;
            i.address = text;
            i.up = (a->ifa_flags & IFF_UP) != 0;
            list.push_back(i);
        }
    }
    // Every name and address has already been copied into list and macs, so nothing refers to the
    // freed rows.
    freeifaddrs(all);
    for (EthInterface& i : list) {
        auto m = macs.find(i.name);
        if (m != macs.end())
            i.mac = m->second;
    }
    return list;
}

std::vector<EthInterface> EthInterfaces::List()
{
    Lister lister;
    {
        std::lock_guard<std::mutex> lock(g_listerMutex);
        lister = g_lister;
    }
    // The lister is called on a copy, so a slow lister does not hold the mutex while it runs.
    return lister ? lister() : System();
}

void EthInterfaces::SetLister(Lister lister)
{
    std::lock_guard<std::mutex> lock(g_listerMutex);
    g_lister = std::move(lister);
}

bool EthInterfaces::IsLoopback(const std::string& address)
{
    in_addr a {};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

const EthInterface* EthInterfaces::ChooseAuto(const std::vector<EthInterface>& list, const std::string& prefix)
{
    const EthInterface* first = nullptr;
    for (const EthInterface& i : list) {
        in_addr a {};
        // Debian resolves the host name to 127.0.1.1: the whole 127/8 range is skipped.
        if (!i.up || inet_pton(AF_INET, i.address.c_str(), &a) != 1 || IsLoopback(i.address))
            continue;
        if (i.address.compare(0, prefix.size(), prefix) == 0)
            return &i;
        if (!first)
            first = &i;
    }
    return first;
}

const EthInterface* EthInterfaces::FindByAddress(const std::vector<EthInterface>& list, const std::string& address)
{
    for (const EthInterface& i : list)
        if (i.address == address)
            return &i;
    return nullptr;
}

std::string EthInterfaces::FormatMac(const std::string& raw)
{
    if (raw.size() != 6)
        return std::string();
    // 17 characters for six pairs and five dots, plus the terminating NUL.
    char text[18];
    const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
    std::snprintf(text, sizeof text, "%.2X.%.2X.%.2X.%.2X.%.2X.%.2X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}
