/*
 * Sends console text to an attached terminal, or to the trace channel when no terminal is
 * attached. A single global sink holds a context object and print and clear callbacks, and a mutex
 * guards it. term_attach and term_detach replace the sink under that mutex. term_print and
 * term_clear take a copy of the sink under the lock, release it, and then post the callback to the
 * context's thread.
 */
#include "instrument/term.h"

#include "core/PelTraceMgrChannel.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// A text is cut so that it fits this buffer with its terminating NUL.
constexpr std::size_t kTermBufferSize = 128000;

// The context is a QPointer, so it reads as null once its object is destroyed, and the sink then
// counts as absent.
struct TermSink {
    QPointer<QObject> context;
    std::function<void(const QString&)> print;
    std::function<void()> clear;
};

QMutex g_sinkMutex;
TermSink g_sink;

// Returns a copy, so the callbacks run without the mutex held. A detach that happens during a
// print leaves this copy intact.
TermSink CurrentSink()
{
    QMutexLocker lock(&g_sinkMutex);
    return g_sink;
}

} // namespace

void term_attach(QObject* context, std::function<void(const QString&)> print, std::function<void()> clear)
{
    QMutexLocker lock(&g_sinkMutex);
    g_sink = TermSink{context, std::move(print), std::move(clear)};
}

void term_detach()
{
    QMutexLocker lock(&g_sinkMutex);
    g_sink = TermSink{};
}

void term_print(const char* format, ...)
{
    // Per call rather than shared: the download jobs print from the worker thread.
    std::vector<char> buffer(kTermBufferSize);
    va_list args;
    va_start(args, format);
    // n is the length the full text would have had. For example, a 200000-character text gives n =
    // 200000, which is then clamped so that len = 127999.
    int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    std::size_t len = std::min<std::size_t>(std::size_t(n), buffer.size() - 1);
    // Drops at most one final line feed, so "a\n\n" becomes "a\n".
    if (len > 0 && buffer[len - 1] == '\n')
        --len; // only one

    const TermSink sink = CurrentSink();
    if (sink.context && sink.print) {
        const QString text = QString::fromLatin1(buffer.data(), int(len));
        // The lambda captures copies of print and text, so the queued call does not depend on the
        // buffer, which is freed on return.
        QMetaObject::invokeMethod(sink.context, [print = sink.print, text] { print(text); }, Qt::AutoConnection);
        return;
    }
    // The NUL moves to len so that a dropped line feed is also cut from the traced text.
    buffer[len] = '\0';
    PelTraceMgrChannel::Default()->Trace("term_print", PelTraceMgrLevel::Error, "%s", buffer.data());
}

void term_clear()
{
    const TermSink sink = CurrentSink();
    if (sink.context && sink.clear)
        QMetaObject::invokeMethod(sink.context, sink.clear, Qt::AutoConnection);
}
