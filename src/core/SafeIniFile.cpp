/*
 * Turns a map of settings into INI text with QSettings' own escaping, and saves it only when it
 * reads back unchanged. Save() builds the bytes with Text(), puts them in a temporary file beside
 * the target through readBack(), reads them back with Read(), and compares the two maps. Only when
 * they are equal does SafeFile::Write replace the real file, so a map that the format cannot hold
 * never reaches it.
 */
#include "core/SafeIniFile.h"

#include "core/FileWrite.h"
#include "core/SafeFile.h"
#include "core/WriteAside.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryFile>

namespace {

// A value's text as QSettings gives it before escaping.
QString valueText(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        // Each byte becomes one Latin-1 character, 0 to 255, which appendValue then escapes as \x
        // when it is not printable ASCII.
        return QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = v.toString();
        // A leading '@' is doubled so that it is not read as a type marker: "@x" is written "@@x".
        if (text.contains(QChar::Null))
            text = QLatin1String("@String(") + text + QLatin1Char(')');
        else if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        // Other types are streamed with QDataStream. A QDateTime uses stream version Qt_5_6 and
        // everything else Qt_4_0, and the raw bytes go inside @DateTime() or @Variant().
        const bool dateTime = v.userType() == QMetaType::QDateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(a.constData(), a.size())
            + QLatin1Char(')');
    }
    }
}

// A key or a section name: letters, digits, "_-." as they stand, "/" as
// "\", anything else as %XX or %UXXXX.
void appendKey(const QString& key, QByteArray& out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            char code[4];
            // The four hex digits are filled from the right: U+20AC gives %U20AC.
            for (int i = 3; i >= 0; --i, ch >>= 4)
                code[i] = hex[ch % 16];
            out.append(code, 4);
        }
    }
}

// A value: C escapes, control and non-ASCII characters as \x escapes (a
// hex digit after one escaped too), quoted when it holds ";", "," or "="
// or starts or ends with a blank.
void appendValue(const QString& text, QByteArray& out)
{
    // start is where this value begins in out, so the quotes go around it alone.
    const int start = out.size();
    bool quote = false;
    bool escapeHexDigit = false;
    for (const QChar c : text) {
        const uint ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            quote = true;
        // A hex digit after a \x or \0 escape would be read as part of that escape, so it is
        // escaped too. The flag stays set across a whole run: NUL then "A1" gives \0\x41\x31.
        if (escapeHexDigit
            && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeHexDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeHexDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    // The check looks at the escaped bytes. " a" becomes "\" a\"", while an empty value stays
    // unquoted unless it needed quoting anyway.
    if (quote || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendEntry(const QVariant& value, QByteArray& out)
{
    // A list of one value reads back as that value, so it is written as one.
    if (value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        // An empty list has no items to write, so it goes out as @Invalid().
        if (list.isEmpty())
            out += "@Invalid()";
        for (int i = 0; i < list.size(); ++i) {
            // Each item is escaped on its own, so a comma inside an item quotes just that item.
            if (i > 0)
                out += ", ";
            appendValue(valueText(list[i]), out);
        }
        return;
    }
    appendValue(valueText(value), out);
}

// values as read back through QSettings from bytes, under a name QSettings
// has never seen (it caches files by name), written aside of path. False
// with the file system's reason when the bytes could not be put there.
bool readBack(const QString& path, const QByteArray& bytes, QMap<QString, QVariant>* values, QString* why)
{
    // The claim and the temporary file both live until the return, so the check file is removed
    // once it has been read.
    const WriteAside::Claim claim(path);
    QTemporaryFile check(WriteAside::FileTemplate(path));
    // QTemporaryFile's own open(OpenMode) is reached through QFile's.
    if (!static_cast<QFile&>(check).open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *why = check.errorString();
        return false;
    }
    if (!FileWrite::All(check, bytes, why))
        return false;
    *values = SafeIniFile::Read(check.fileName());
    return true;
}

} // namespace

QByteArray SafeIniFile::Text(const QMap<QString, QVariant>& values)
{
    // Section -> key -> value, both in QSettings' order.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Empty parts are dropped: "/a//b/" becomes "a/b".
        const QString key = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
        const int slash = key.indexOf(QLatin1Char('/'));
        // "a/b/c" goes to section "a" as key "b/c". A key without a slash has slash -1 and keeps
        // its whole name in the unnamed section.
        sections[slash < 0 ? QString() : key.left(slash)].insert(key.mid(slash + 1), it.value());
    }
    QByteArray text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        if (section != sections.constBegin())
            text += '\n';
        QByteArray name;
        appendKey(section.key(), name);
        // The unnamed section is written [General]. A real section named general, in any case,
        // becomes [%General] so that it stays apart from it.
        if (name.isEmpty())
            text += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            text += "[%General]";
        else
            text += '[' + name + ']';
        text += '\n';
        for (auto it = section.value().constBegin(); it != section.value().constEnd(); ++it) {
            // Slashes left in a key become '\': key "b/c" is written b\c=.
            appendKey(it.key(), text);
            text += '=';
            appendEntry(it.value(), text);
            text += '\n';
        }
    }
    return text;
}

QMap<QString, QVariant> SafeIniFile::Read(const QString& path)
{
    QMap<QString, QVariant> values;
    // A missing file gives an empty map.
    if (!QFileInfo::exists(path))
        return values;
    QSettings s(path, QSettings::IniFormat);
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key));
    return values;
}

bool SafeIniFile::Save(const QString& path, const QMap<QString, QVariant>& values, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Unable to write %1 (%2)").arg(path, why);
        return false;
    };
    // The text is checked in a separate temporary file first, so a failed check never touches
    // path.
    const QByteArray text = Text(values);
    QMap<QString, QVariant> read;
    QString why;
    if (!readBack(path, text, &read, &why))
        return fail(why);
    // Any key that is lost, merged or read back with another value fails the save. For example,
    // keys "a//b" and "a/b" both become "a/b", the read-back map has one key fewer, and path is
    // left as it was.
    if (read != values)
        return fail(QStringLiteral("its settings would not read back as they are"));
    if (SafeFile::Write(path, text, &why) != SafeFile::Result::Ok)
        return fail(why);
    return true;
}
