#pragma once

#include "core/PelTraceMgrDispatcher.h"

// A handle on one dispatcher with the printf-style entry point, for callers
// that hold 8-bit texts.
class PelTraceMgrChannel {
public:
    explicit PelTraceMgrChannel(PelTraceMgrDispatcher* d);

    // The default channel on the default dispatcher, created once on first use.
    static PelTraceMgrChannel* Default();

    PelTraceMgrDispatcher* GetDispatcher() const { return dispatcher; }

    // Formats into 256 bytes (at most 255 kept), decodes the text as Latin-1
    // and the module as UTF-8, and posts to this channel's own dispatcher.
    void Trace(const char* module, int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;

private:
    PelTraceMgrDispatcher* dispatcher;
};
