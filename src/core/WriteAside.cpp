#include "core/WriteAside.h"

#include <QDir>
#include <QFileInfo>
#include <QMultiHash>
#include <QRegularExpression>

#include <mutex>

namespace {
std::mutex g_claimsMutex;
QMultiHash<QString, int>& claims()
{
    static QMultiHash<QString, int> c;
    return c;
}

QString keyOf(const QString& target)
{
    return QDir::cleanPath(QFileInfo(target).absoluteFilePath());
}

// Qt's random part of a temporary name: six letters (digits accepted too).
const QString kRandom = QStringLiteral("[A-Za-z0-9]{6}");

}

QString WriteAside::FileTemplate(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.~") + info.fileName() + QStringLiteral(".XXXXXX");
}

QString WriteAside::FolderTemplate(const QString& parent)
{
    return parent + QStringLiteral("/.merge-XXXXXX");
}

QString WriteAside::FileTarget(const QString& fileName)
{
    static const QRegularExpression hidden(
        QStringLiteral("^\\.~(.+?)\\.%1(?:\\.%1|\\.lock)?$").arg(kRandom));
    const QRegularExpressionMatch m = hidden.match(fileName);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool WriteAside::IsLock(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".lock"));
}

bool WriteAside::IsFolder(const QString& fileName)
{
    static const QRegularExpression folder(QStringLiteral("^\\.merge-%1$").arg(kRandom));
    return folder.match(fileName).hasMatch();
}

WriteAside::Claim::Claim(const QString& target)
    : key(keyOf(target))
{
    std::lock_guard<std::mutex> lock(g_claimsMutex);
    claims().insert(key, 0);
}

WriteAside::Claim::~Claim()
{
    std::lock_guard<std::mutex> lock(g_claimsMutex);
    auto it = claims().find(key);
    if (it != claims().end())
        claims().erase(it);
}

bool WriteAside::InUse(const QString& folder, const QString& name)
{
    const QString dir = keyOf(folder) + QLatin1Char('/');
    std::lock_guard<std::mutex> lock(g_claimsMutex);
    for (auto it = claims().cbegin(); it != claims().cend(); ++it) {
        if (!it.key().startsWith(dir) || it.key().indexOf(QLatin1Char('/'), dir.size()) >= 0)
            continue;
        const QString base = it.key().mid(dir.size());
        if (IsFolder(name) ? base == QFileInfo(FolderTemplate(folder)).fileName()
                           : name.startsWith(QStringLiteral(".~") + base + QLatin1Char('.')))
            return true;
    }
    return false;
}
