#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A project's vignette settings, config/compute_vignette.txt: an INI file in
// Latin-1 whose [vignette] values are copied into the sample's vignette
// archive and object table. Values are taken whole, commas included.
class VignetteSettings {
public:
    // The eight keys of the [vignette] group, in the order of the table's
    // settings columns.
    static const QStringList& Keys();

    // Reads the file; false when it cannot be opened (no settings then).
    bool Load(const QString& path);
    // A scale bar value made of 0, 1, 2 and '.', optionally followed by one
    // 'µ' or one 'm'.
    static bool IsValidScaleBar(const QString& value);

    // The value of a [vignette] key; empty when missing.
    QString Value(const QString& key) const;

    QByteArray bytes; // the file as read
    QString scaleBar; // the "scalebarsize_mm" value
    QStringList values; // the values of Keys(), in order

private:
    QList<QPair<QString, QString>> entries;
};
