#pragma once

#include "instrument/InterfaceCameraDownload.h"
#include "instrument/eth.h"

#include <QtTest>

#include <string>

// The program's socket reopened with another receive time-out, on the same
// address and port, for the length of a test: the waits of a late or lost
// answer scale with it. The instrument's own time-out comes back after.
class ReceiveTimeOut {
public:
    explicit ReceiveTimeOut(int ms) { Reopen(ms); }
    ~ReceiveTimeOut() { Reopen(2000); }
    ReceiveTimeOut(const ReceiveTimeOut&) = delete;
    ReceiveTimeOut& operator=(const ReceiveTimeOut&) = delete;

private:
    static void Reopen(int ms)
    {
        QCOMPARE(InterfaceCamera::InitEthernet(), 0); // the settings' address and port, once
        std::string ip = InterfaceCamera::HostIP, mac = InterfaceCamera::HostMAC;
        QCOMPARE(init_eth_socket(ip, InterfaceCamera::UdpPort, mac, 8388608, ms), 0);
    }
};
