#pragma once

#include "project/SequenceHandler.h"

#include <QString>

#include <memory>

// The sequence the sample editor works on, read once and kept while the
// editor is opened on the same sequence name of the same project.
class SampleSequenceCache {
public:
    // The loaded sequence of that name, read now unless it is the one held.
    // An unreadable data file gives a sequence without records.
    static SequenceHandler& Load(const QString& sequenceName);
    // Forgets the held sequence (a project was loaded: the same name there
    // is another file).
    static void Drop();
};

// The held sequence; null before the first opening and after a drop.
extern std::unique_ptr<SequenceHandler> g_SampleSequence;
