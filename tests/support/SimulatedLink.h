#pragma once

// The simulator's state has a member named "slots": its headers come before Qt's,
// and so does this header.
#include "SimInstrument.h"
#include "SimSequenceCard.h"
#include "SimUdpCard.h"
#include "SimUdpCommands.h"
#include "SimUdpServer.h"

#include "instrument/comm.h"

#include "TestUdp.h"

#include <QSettings>

#include <cstdint>
#include <memory>

// The simulated instrument with its card, reached through the program's own
// serial line and, on 127.0.0.1, its own file channel as the operator's
// "localip" and "udpport" settings name it.
struct SimulatedLink {
    enum class Card { Empty, Sequences };

    std::unique_ptr<sim::SimInstrument> sim;
    std::unique_ptr<SimUdpCard> card;
    std::unique_ptr<SimUdpServer> udp;
    std::shared_ptr<sim::SimUdpCommands> commands;
    int port = 0; // the program's UDP port

    SimulatedLink() = default;
    SimulatedLink(const SimulatedLink&) = delete;
    SimulatedLink& operator=(const SimulatedLink&) = delete;
    // The instrument goes first: its commands use the card's server.
    ~SimulatedLink()
    {
        sim.reset();
        udp.reset();
    }

    // An LP instrument; false when the simulator's UDP socket or the serial
    // line to it does not open.
    bool Open(Card content = Card::Empty, int64_t bitsPerSecond = SimUdpServer::LinkRate)
    {
        sim = std::make_unique<sim::SimInstrument>(sim::Model::LP);
        card = std::make_unique<SimUdpCard>();
        if (content != Card::Empty)
            SimSequenceCard::Fill(*card);
        udp = std::make_unique<SimUdpServer>(*card);
        udp->SetRate(bitsPerSecond);
        if (!udp->Start())
            return false;
        commands = std::make_shared<sim::SimUdpCommands>(*udp, *card);
        sim->addHandler(commands);
        if (!init_comm(sim->devicePath(), 38400))
            return false;
        port = TestUdp::FreePort();
        QSettings().setValue("localip", "127.0.0.1");
        QSettings().setValue("udpport", port);
        return true;
    }

    // Closes the program's serial line, then the simulator.
    void Close()
    {
        close_comm();
        sim.reset();
        udp.reset();
    }
};
