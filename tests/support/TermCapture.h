#pragma once

#include "instrument/term.h"

#include <QObject>
#include <QStringList>

// Collects what term_print shows while it lives, as an open console would.
class TermCapture {
public:
    TermCapture()
    {
        term_attach(&context, [this](const QString& p) { paragraphs << p; }, [this] { ++clears; });
    }
    ~TermCapture() { term_detach(); }
    TermCapture(const TermCapture&) = delete;
    TermCapture& operator=(const TermCapture&) = delete;

    QString all() const { return paragraphs.join(QLatin1Char('|')); }

    QObject context;
    QStringList paragraphs;
    int clears = 0;
};
