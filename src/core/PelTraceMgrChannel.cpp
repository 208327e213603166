/*
 * Formats printf-style text into a fixed buffer and posts it as a timestamped record on this
 * channel's own dispatcher.
 */
#include "core/PelTraceMgrChannel.h"

#include <cstdarg>
#include <cstdio>

PelTraceMgrChannel::PelTraceMgrChannel(PelTraceMgrDispatcher* d)
    : dispatcher(d)
{
}

PelTraceMgrChannel* PelTraceMgrChannel::Default()
{
    static PelTraceMgrChannel* const DefaultTraceChannel = new PelTraceMgrChannel(PelTraceMgrDispatcher::Instance());
    return DefaultTraceChannel;
}

void PelTraceMgrChannel::Trace(const char* module, int level, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A formatted text longer than the buffer is cut to 255 bytes, and the last byte always stays
    // a terminator.
    buffer[sizeof buffer - 1] = 0;

    PelTraceMgrMsg m;
    m.time = PelTraceMgrMsg::Now();
    m.level = level;
    m.text = QString::fromLatin1(buffer);
    m.module = module ? QString::fromUtf8(module) : QString();
    dispatcher->Post(m);
}
