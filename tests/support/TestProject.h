#pragma once

#include "project/Project.h"
#include "project/RAMCsv.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Small project folders on disk for the tests of the project's pages and
// tasks; needs zem_project.
namespace TestProject {

using Sample = QMap<QString, QString>; // column of the sample header table -> cell

// Makes parent/name with its config, raw and meta folders and, when samples
// are given, its sample header table; returns the folder's path.
inline QString Make(const QString& parent, const QString& name, const QList<Sample>& samples = {})
{
    const QString path = parent + QLatin1Char('/') + name;
    for (const char* sub : { "config", "raw", "meta" })
        QDir().mkpath(path + QLatin1Char('/') + QLatin1String(sub));
    if (!samples.isEmpty()) {
        Project where;
        where.path = path;
        where.folderName = name;
        RAMCsv meta(QStringLiteral(";"));
        meta.SetColumns(Project::MetaColumns());
        for (const Sample& s : samples) {
            const uint32_t row = meta.AddRow();
            for (auto it = s.constBegin(); it != s.constEnd(); ++it)
                meta.SetValue(row, it.key(), it.value());
        }
        if (!meta.SaveFile(where.GetMetaHeaderPath()))
            qFatal("cannot write the sample table of %s", qPrintable(path));
    }
    return path;
}

// Creates the file (and its folders) with the bytes given.
inline void Touch(const QString& file, const QByteArray& bytes = QByteArray())
{
    QDir().mkpath(file.left(file.lastIndexOf(QLatin1Char('/'))));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file));
}

// A raw sequence folder holding the files named (relative to it).
inline void AddSequence(const QString& projectPath, const QString& sequence, const QStringList& files)
{
    const QString folder = projectPath + QStringLiteral("/raw/") + sequence;
    QDir().mkpath(folder);
    for (const QString& f : files)
        Touch(folder + QLatin1Char('/') + f);
}

} // namespace TestProject
