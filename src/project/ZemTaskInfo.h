#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// One job queued for the worker: the project folder it works on (the open
// project's path when it was queued), what it works on and its type.
struct ZemTaskInfo {
    QString projectPath;
    QString id;
    QString type;
};

using ZemTaskInfoPtr = QSharedPointer<ZemTaskInfo>;

Q_DECLARE_METATYPE(ZemTaskInfoPtr)
