#pragma once

#include <QJsonObject>
#include <QString>

#include <string>

// The parameter help texts of "virezovuz.json", shipped beside the program:
// {"hw": {name: text, ...}, "acq": {...}}, or a flat object of name/text
// pairs that serves both sets. Read anew at every use, so an edited file
// shows at the next opening.
class ParamHelp {
public:
    // The texts of `key` ("hw" or "acq"); a missing or malformed file is
    // traced as an Error of `module` and gives no texts.
    static ParamHelp Load(const QString& key, const QString& module);
    static ParamHelp FromJson(const QByteArray& json, const QString& key, const QString& module);

    // The help text of a parameter; "?" when there is none or it is not a string.
    QString Text(const std::string& name) const;

private:
    QJsonObject texts;
};
