#pragma once

#include <QString>

// The operator's identity in the settings store and the rule that decides
// whether the login dialog opens at start-up.
class LoginSettings {
public:
    static QString Name();
    static QString Email();
    // Stored as typed: no trimming, no format test, empty texts allowed.
    static void Store(const QString& name, const QString& email);

    // The dialog opens unless name and e-mail are known and "hidelogin" is exactly "Y".
    static bool LoginRequired();
    // The menu-bar entry's text once signed in.
    static QString LoggedAsText();
};
