#pragma once

#include <QtTest>

#include <string>
#include <vector>

// Readable failure messages for QCOMPARE on the standard strings the
// instrument layer speaks in.
namespace QTest {
template <>
inline char* toString(const std::string& s)
{
    return toString(QString::fromLatin1(s.data(), int(s.size())));
}

template <>
inline char* toString(const std::vector<std::string>& v)
{
    QStringList items;
    for (const std::string& s : v)
        items << QString::fromLatin1(s.data(), int(s.size())).toHtmlEscaped();
    return toString(QStringLiteral("[") + items.join(QStringLiteral(" | ")) + QStringLiteral("]"));
}
}

Q_DECLARE_METATYPE(std::string)
