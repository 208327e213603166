/*
 * Keeps the operator's name and e-mail in the application's default QSettings store, and decides
 * from them and the "hidelogin" key whether the login dialog must open.
 */
#include "mainwindow/LoginSettings.h"

#include <QSettings>

QString LoginSettings::Name()
{
    return QSettings().value(QStringLiteral("user_name")).toString();
}

QString LoginSettings::Email()
{
    return QSettings().value(QStringLiteral("user_email")).toString();
}

void LoginSettings::Store(const QString& name, const QString& email)
{
    QSettings settings;
    settings.setValue(QStringLiteral("user_name"), name);
    settings.setValue(QStringLiteral("user_email"), email);
}

bool LoginSettings::LoginRequired()
{
    QSettings settings;
    // A lowercase "y", or no "hidelogin" key at all, still asks for the login.
    return Name().isEmpty() || Email().isEmpty()
        || settings.value(QStringLiteral("hidelogin")).toString() != QLatin1String("Y");
}

QString LoginSettings::LoggedAsText()
{
    return QStringLiteral("             logged as : ")
        + QSettings().value(QStringLiteral("user_name"), QStringLiteral("???")).toString();
}
