/*
 * Loads the parameter help texts from a shipped JSON file found through DataFile::Find. Load only
 * reads the bytes; FromJson parses them, traces a failure and picks the object for the key, so
 * FromJson also works on bytes held in memory. Text looks up one parameter in the chosen object.
 */
#include "programming/ParamHelp.h"

#include "core/DataFile.h"
#include "core/PelTraceMgrChannel.h"
#include "core/PelTraceMgrDispatcher.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

ParamHelp ParamHelp::Load(const QString& key, const QString& module)
{
    // A missing file reads as an empty document, which the parse reports.
    QByteArray content;
    const QString path = DataFile::Find(QStringLiteral("virezovuz.json"));
    QFile file(path);
    // A file that cannot be opened also leaves the content empty.
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text))
        content = file.readAll();
    return FromJson(content, key, module);
}

ParamHelp ParamHelp::FromJson(const QByteArray& json, const QString& key, const QString& module)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    ParamHelp help;
    if (error.error != QJsonParseError::NoError) {
        PelTraceMgrChannel::Default()->GetDispatcher()->Trace(
            PelTraceMgrLevel::Error, module,
            QStringLiteral("Parsing Error at %1 = %2").arg(error.offset).arg(error.errorString()));
        // The help is returned with no texts, so every Text call then gives "?".
        return help;
    }
    const QJsonObject root = doc.object();
    const QJsonValue part = root.value(key);
    // When the key is missing or is not an object, the whole root serves as a flat name/text
    // object.
    help.texts = part.isObject() ? part.toObject() : root;
    return help;
}

QString ParamHelp::Text(const std::string& name) const
{
    const QJsonValue v = texts.value(QString::fromStdString(name));
    return v.isString() ? v.toString() : QStringLiteral("?");
}
