#pragma once

#include "SimulatedLink.h"

#include "instrument/modes.h"
#include "project/CThWorker.h"
#include "project/SdSequenceList.h"
#include "project/SequenceRetrieval.h"

#include <QByteArray>

// The simulated instrument of the sequence card, ready for downloads through
// the worker: UDP at full speed, an "LP" sensor, the worker with its download
// tasks, the card's sequence list loaded and the unit set up. False when the
// simulator does not open.
inline bool OpenForDownloads(SimulatedLink& link)
{
    if (!link.Open(SimulatedLink::Card::Sequences))
        return false;
    link.udp->SetRate(0);
    sensor_model = "LP";
    g_Worker = new CThWorker();
    SequenceRetrieval::RegisterTasks();
    SdSequenceList::Replace(SdSequenceList::Parse(QByteArray::fromStdString(link.card->Contents(SimUdpCard::TreeName))));
    SequenceRetrieval::RequestUnitSetup();
    return true;
}
