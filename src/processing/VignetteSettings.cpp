/*
 * Reads the [vignette] group of an INI-style file by hand, keeping each key and its raw value in
 * file order. It then caches the scale bar value and the values of Keys() for callers. Load must
 * run before Value, scaleBar or values hold anything, and a second Load replaces all three.
 */
#include "processing/VignetteSettings.h"

#include <QFile>
#include <QRegularExpression>

const QStringList& VignetteSettings::Keys()
{
    // This order is the order of the table's settings columns, and values is filled in the same
    // order.
    static const QStringList keys { QStringLiteral("gamma"),        QStringLiteral("invert"),
                                    QStringLiteral("scalebarsize_mm"), QStringLiteral("keeporiginal"),
                                    QStringLiteral("fontcolor"),    QStringLiteral("fontheight_px"),
                                    QStringLiteral("footerheight_px"), QStringLiteral("scale") };
    return keys;
}

bool VignetteSettings::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // Cleared so that a second Load keeps nothing from an earlier file.
    entries.clear();
    // A settings parser would split "a, b" into a list: read the lines of the
    // group ourselves, each value whole.
    const QString text = QString::fromLatin1(bytes);
    QString group;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The header's inside is trimmed, so "[ vignette ]" also opens the group; key lines
            // belong to it until the next header.
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // A line with no '=', or with '=' as its first character (no key), is skipped, as is any
        // key outside [vignette].
        if (eq <= 0 || group != QLatin1String("vignette"))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // Only one enclosing pair of double quotes is removed: a quoted value "a, b" is stored as
        // a, b, and a lone quote stays.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        entries.append({ line.left(eq).trimmed(), value });
    }
    scaleBar = Value(QStringLiteral("scalebarsize_mm"));
    values.clear();
    for (const QString& key : Keys())
        values << Value(key);
    return true;
}

bool VignetteSettings::IsValidScaleBar(const QString& value)
{
    // \A and \z anchor the whole string, so "1.0" and "0.2m" pass while "0.2mm" fails on its
    // second letter.
    static const QRegularExpression pattern(QStringLiteral("\\A[012.]+[\u00B5m]?\\z"));
    return pattern.match(value).hasMatch();
}

QString VignetteSettings::Value(const QString& key) const
{
    // The later of two equal keys, as a settings reader keeps it.
    for (int i = entries.size() - 1; i >= 0; --i)
        if (entries[i].first == key)
            return entries[i].second;
    return QString();
}
