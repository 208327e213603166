/*
 * Keeps at most one SequenceHandler in the global pointer and reads its data file only when the
 * requested name differs from the held one.
 */
#include "sampletools/SampleSequenceCache.h"

std::unique_ptr<SequenceHandler> g_SampleSequence;

SequenceHandler& SampleSequenceCache::Load(const QString& sequenceName)
{
    if (g_SampleSequence && g_SampleSequence->sequenceName != sequenceName)
        g_SampleSequence.reset();
    if (!g_SampleSequence) {
        g_SampleSequence = std::make_unique<SequenceHandler>(sequenceName, nullptr);
        g_SampleSequence->ReadDataFile();
    }
    return *g_SampleSequence;
}

void SampleSequenceCache::Drop()
{
    g_SampleSequence.reset();
}
