#pragma once

#include "core/FolderLock.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// One job queued for the worker: the project folder it works on (the open
// project's path when it was queued), what it works on and its type.
struct ZemTaskInfo {
    QString projectPath;
    QString id;
    QString type;
    // The project stays this program's from the job's queuing to its end or
    // its drop, whatever the open project becomes meanwhile: another
    // program's opening would sweep the job's work in progress.
    FolderLock projectHold;
};

using ZemTaskInfoPtr = QSharedPointer<ZemTaskInfo>;

Q_DECLARE_METATYPE(ZemTaskInfoPtr)
