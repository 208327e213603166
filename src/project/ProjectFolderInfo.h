#pragma once

#include <QString>

// The parts of a project folder name "zem6_sn<serial>_<date>_<cruise>".
// All four are empty when the name does not fit.
struct ProjectFolderInfo {
    QString prefix;
    QString sn;
    QString date;
    QString cruise;

    // Splits a folder name or a whole path (prefix then holds the parents).
    static ProjectFolderInfo Parse(const QString& nameOrPath);

    // The folder name a new project gets: lower case, blanks of the cruise
    // turned into "_".
    static QString BuildName(const QString& sn, const QString& date, const QString& cruise);

    // Empty when BuildName's result parses back into the same serial number,
    // date and cruise, so that the project can be opened again; otherwise the
    // reason, in the operator's words.
    static QString CheckRoundTrip(const QString& sn, const QString& date, const QString& cruise);
};
