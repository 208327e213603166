#pragma once

#include "core/PelTraceMgrDispatcher.h"
#include "core/PelTraceMgrShutdown.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

// The Error and Warning traces and the Qt messages (debug included) issued
// while it lives.
class Complaints {
public:
    Complaints()
    {
        // What was traced before is handed on before it listens.
        PelTraceMgrShutdown::Flush();
        current = this;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            current->texts << "qt: " + text;
        });
        QObject::connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, &receiver,
                         [this](PelTraceMgrMsgPtr m) {
                             if (m->level <= PelTraceMgrLevel::Warning)
                                 texts << m->module + ": " + m->text;
                         });
    }
    ~Complaints() { qInstallMessageHandler(previous); }
    QStringList all()
    {
        PelTraceMgrShutdown::Flush();
        QCoreApplication::processEvents();
        return texts;
    }

private:
    static inline Complaints* current = nullptr;
    QtMessageHandler previous;
    QObject receiver;
    QStringList texts;
};
