#pragma once

#include <QString>

#include <functional>

class QObject;

// Console output of the instrument modules and console commands. While a
// console terminal is attached, each text becomes one new paragraph of it;
// otherwise it is traced (Error, module "term_print") so that reports made
// during ordinary work are not lost.

void term_print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Empties the attached terminal's view; does nothing without one.
void term_clear();

// The console attaches its terminal here while it is open and detaches it when
// it closes. Both functions run in the thread of `context` (queued when
// term_print is called from another thread), and never after `context` is
// destroyed. `paragraph` is the text decoded as Latin-1, without its final
// line feed.
void term_attach(QObject* context, std::function<void(const QString& paragraph)> print,
                 std::function<void()> clear);
void term_detach();
