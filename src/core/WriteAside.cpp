/*
 * Builds every aside name from one form and recognises it again with a regular expression made
 * from that same form. A process-wide multiset of target paths, guarded by one mutex, records the
 * writes in progress. Claim adds its key when constructed and removes one copy when destroyed.
 * InUse looks through those keys for one in the given folder whose base name is the one the aside
 * name stands for.
 */
#include "core/WriteAside.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMultiHash>
#include <QRegularExpression>

#include <mutex>

namespace {
std::mutex g_claimsMutex;
// A multi-hash, so that two claims on one target each hold an entry. The value is always 0, and
// only the keys are read.
QMultiHash<QString, int>& claims()
{
    static QMultiHash<QString, int> c;
    return c;
}

// Absolute and cleaned, so that two spellings of one path (from the same working directory) give
// one key.
QString keyOf(const QString& target)
{
    return QDir::cleanPath(QFileInfo(target).absoluteFilePath());
}

// The forms of the names aside: "%1" is the name aside of which it stands,
// "XXXXXX" the random part of a temporary name, "%2" and "%3" numbers.
const QString kFileForm = QStringLiteral(".~%1.dizovo-XXXXXX");
const QString kStagedForm = QStringLiteral(".~%1.dizovo.tmp");
const QString kFolderForm = QStringLiteral(".merge.dizovo-XXXXXX");
const QString kDownloadForm = QStringLiteral(".%1.download.dizovo-XXXXXX");
const QString kMovedAsideForm = QStringLiteral(".%1.old.dizovo-%2-%3");

// The recogniser of a form; captures the name.
QRegularExpression recogniser(const QString& form)
{
    // Qt's random part: six letters (a temporary folder's may hold digits).
    static const QString random = QStringLiteral("[A-Za-z0-9]{6}");
    // Escaping turns '%' into "\%", which is why the placeholders are then looked for in their
    // escaped form. The letters "XXXXXX" are left as they are.
    QString pattern = QRegularExpression::escape(form);
    // %1 is the only capture group, which is the group nameIn reads.
    pattern.replace(QStringLiteral("\\%1"), QStringLiteral("(.+)"));
    pattern.replace(QStringLiteral("\\%2"), QStringLiteral("[0-9]+"));
    pattern.replace(QStringLiteral("\\%3"), QStringLiteral("[0-9]+"));
    pattern.replace(QStringLiteral("XXXXXX"), random);
    // Anchored, so the whole file name must fit the form, not just a part of it.
    return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
}

QString nameIn(const QRegularExpression& form, const QString& fileName)
{
    const QRegularExpressionMatch m = form.match(fileName);
    // An empty string stands for "not one of the program's names".
    return m.hasMatch() ? m.captured(1) : QString();
}

QString beside(const QString& path, const QString& name)
{
    return QFileInfo(path).absolutePath() + QLatin1Char('/') + name;
}
}

QString WriteAside::FileTemplate(const QString& path)
{
    return beside(path, kFileForm.arg(QFileInfo(path).fileName()));
}

QString WriteAside::FileTarget(const QString& fileName)
{
    static const QRegularExpression form = recogniser(kFileForm);
    return nameIn(form, fileName);
}

QString WriteAside::StagedFile(const QString& path)
{
    return beside(path, kStagedForm.arg(QFileInfo(path).fileName()));
}

QString WriteAside::StagedTarget(const QString& fileName)
{
    static const QRegularExpression form = recogniser(kStagedForm);
    return nameIn(form, fileName);
}

QString WriteAside::FolderTemplate(const QString& raw)
{
    return raw + QLatin1Char('/') + kFolderForm;
}

bool WriteAside::IsFolder(const QString& fileName)
{
    static const QRegularExpression form = recogniser(kFolderForm);
    return form.match(fileName).hasMatch();
}

QString WriteAside::DownloadTemplate(const QString& target)
{
    return beside(target, kDownloadForm.arg(QFileInfo(target).fileName()));
}

QString WriteAside::DownloadTarget(const QString& fileName)
{
    static const QRegularExpression form = recogniser(kDownloadForm);
    return nameIn(form, fileName);
}

QString WriteAside::MovedAside(const QString& path, int n)
{
    // One pass: a '%' in the name stays as it is.
    return beside(path, kMovedAsideForm.arg(QFileInfo(path).fileName(),
                                            QString::number(QCoreApplication::applicationPid()),
                                            QString::number(n)));
}

QString WriteAside::MovedAsideTarget(const QString& fileName)
{
    static const QRegularExpression form = recogniser(kMovedAsideForm);
    return nameIn(form, fileName);
}

WriteAside::Claim::Claim(const QString& target)
    : key(keyOf(target))
{
    std::lock_guard<std::mutex> lock(g_claimsMutex);
    // A repeated target adds a further copy rather than replacing the first.
    claims().insert(key, 0);
}

WriteAside::Claim::~Claim()
{
    std::lock_guard<std::mutex> lock(g_claimsMutex);
    // Only one copy is erased, so another claim on the same target still protects it.
    auto it = claims().find(key);
    if (it != claims().end())
        claims().erase(it);
}

bool WriteAside::InUse(const QString& folder, const QString& name)
{
    // The trailing slash keeps "/p/raw2/x" from counting as inside "/p/raw".
    const QString dir = keyOf(folder) + QLatin1Char('/');
    std::lock_guard<std::mutex> lock(g_claimsMutex);
    for (auto it = claims().cbegin(); it != claims().cend(); ++it) {
        // Only keys directly in the folder count: with dir "/p/raw/", the key "/p/raw/s/a.zip" has
        // a '/' past dir and is skipped.
        if (!it.key().startsWith(dir) || it.key().indexOf(QLatin1Char('/'), dir.size()) >= 0)
            continue;
        const QString base = it.key().mid(dir.size());
        // A folder claim's key ends in the literal template. A file claim's key ends in the
        // target's name: ".~a.zip.dizovo-AbCdEf" in /p matches the key "/p/a.zip".
        if (IsFolder(name) ? base == kFolderForm : FileTarget(name) == base)
            return true;
    }
    return false;
}
