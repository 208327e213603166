/*
 * Gives each test a throwaway temporary root holding config and work folders, sends the settings
 * stores into config, and moves the working directory into work. Enter must run before the
 * application object exists and Leave after it is gone. The two share the temporary folder and the
 * earlier working directory held at file scope. Any setup failure ends the process with status 2
 * before a test runs.
 */
#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// Owns the root; resetting it deletes the folder with everything the test wrote.
std::unique_ptr<QTemporaryDir> g_root;
QString g_previousDir;

[[noreturn]] void Refuse(const char* testName, const QString& why)
{
    std::fprintf(stderr, "%s: no sandbox, nothing run: %s\n", testName, qPrintable(why));
    std::exit(2);
}
}

void TestSandbox::Enter(const char* testName)
{
    // Keeps a platform already chosen; otherwise offscreen, so widgets need no display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // QTemporaryDir replaces the XXXXXX, so test "tst_Foo" gets a folder like
    // zemtest-tst_Foo-ab12Cd under the temp path.
    g_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zemtest-%1-XXXXXX").arg(QString::fromLatin1(testName)));
    // Without its own folder a test would work wherever it was started,
    // writing projects beside the checkout: stop before anything runs.
    if (!g_root->isValid())
        Refuse(testName, QStringLiteral("cannot make a temporary folder in %1: %2").arg(QDir::tempPath(), g_root->errorString()));
    const QString root = g_root->path();
    for (const char* sub : { "config", "work" }) {
        if (!QDir(root).mkpath(QString::fromLatin1(sub)))
            Refuse(testName, QStringLiteral("cannot make %1/%2").arg(root, QString::fromLatin1(sub)));
    }
    // The default settings store reads XDG_CONFIG_HOME; point it, and the
    // explicit paths, into the sandbox.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    // Saved so Leave can step out of work before the folder is removed.
    g_previousDir = QDir::currentPath();
    if (!QDir::setCurrent(root + QStringLiteral("/work")))
        Refuse(testName, QStringLiteral("cannot enter %1/work").arg(root));
    std::setlocale(LC_NUMERIC, "C");
}

void TestSandbox::Leave()
{
    QDir::setCurrent(g_previousDir);
    g_root.reset();
}

QString TestSandbox::Root()
{
    // Empty before Enter and after Leave.
    return g_root ? g_root->path() : QString();
}
