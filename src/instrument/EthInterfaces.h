#pragma once

#include <functional>
#include <string>
#include <vector>

// One IPv4 address of a local network interface, with that interface's
// hardware address.
struct EthInterface {
    std::string name;    // "eth0"
    std::string address; // dotted IPv4 text
    bool up = false;
    std::string mac;     // six raw bytes; empty when the interface has none
};

// The local interfaces as the UDP channel sees them. The lister is a seam:
// tests feed their own interface tables instead of the machine's.
class EthInterfaces {
public:
    using Lister = std::function<std::vector<EthInterface>()>;

    // The machine's IPv4 interfaces from getifaddrs, one row per address, in
    // the system's order. Throws std::runtime_error when they cannot be listed.
    static std::vector<EthInterface> System();

    // The interfaces init_eth_socket uses: the installed lister's, else System().
    static std::vector<EthInterface> List();
    // Installs a lister; an empty one goes back to System().
    static void SetLister(Lister lister);

    // The "auto" choice: among the interfaces that are up and outside
    // 127.0.0.0/8, the first whose address begins with prefix, else the first.
    // Null when there is none (only loopback, or nothing up).
    static const EthInterface* ChooseAuto(const std::vector<EthInterface>& list, const std::string& prefix);

    // The interface that holds address, or null.
    static const EthInterface* FindByAddress(const std::vector<EthInterface>& list, const std::string& address);

    // Six bytes as "%.2X.%.2X.%.2X.%.2X.%.2X.%.2X"; empty for any other length.
    static std::string FormatMac(const std::string& raw);

    static bool IsLoopback(const std::string& address);
};
