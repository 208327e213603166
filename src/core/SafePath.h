#pragma once

#include <QString>

// The one gate through which a name that comes from outside (the instrument,
// an archive, a table cell, a typed line) becomes a path. Used before every
// write, rename and remove of such a name.
class SafePath {
public:
    // Joins name below folder and returns the cleaned absolute path, or an
    // empty text when the name is refused ("", ".", "..", a "\", a control
    // character, an absolute path, a path that leaves the folder, or no
    // folder at all); error then receives the reason in the operator's words.
    // With allowSubfolders, "/"-separated components are accepted, each of
    // them checked; otherwise any "/" is refused.
    static QString Join(const QString& folder, const QString& name, QString* error = nullptr,
                        bool allowSubfolders = false);
    // The checks of Join on the name alone, for a name read now and joined
    // later: true when it would be accepted below any folder.
    static bool Check(const QString& name, QString* error = nullptr, bool allowSubfolders = false);
    // Removes what stands at path: a folder with all it holds, a file, or a
    // link as the link alone (removing through it would empty the folder it
    // points to, which may hold data kept elsewhere). True when nothing is
    // left at path.
    static bool Remove(const QString& path);

    // Whether path is a link, dangling or not: the link's own type, never
    // what it leads to.
    static bool IsLink(const QString& path);
    // Whether anything stands at path, a link that leads nowhere included.
    static bool Exists(const QString& path);
};
