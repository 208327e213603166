#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <clocale>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_root;
QString g_previousDir;
}

void TestSandbox::Enter(const char* testName)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    g_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zemtest-%1-XXXXXX").arg(QString::fromLatin1(testName)));
    const QString root = g_root->path();
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("work"));
    // The default settings store reads XDG_CONFIG_HOME; point it, and the
    // explicit paths, into the sandbox.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    g_previousDir = QDir::currentPath();
    QDir::setCurrent(root + QStringLiteral("/work"));
    std::setlocale(LC_NUMERIC, "C");
}

void TestSandbox::Leave()
{
    QDir::setCurrent(g_previousDir);
    g_root.reset();
}

QString TestSandbox::Root()
{
    return g_root ? g_root->path() : QString();
}
