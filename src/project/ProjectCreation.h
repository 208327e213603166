#pragma once

#include <QString>

// The checks and the folder work of the project creation and metadata
// dialog, without the dialog.
class ProjectCreation {
public:
    // Empty when the date (yyyy, yyyyMM or yyyyMMdd of the 2000s) is valid,
    // else the first error in the operator's words.
    static QString DateError(const QString& date);

    struct FolderCheck {
        enum Kind { Ok, FieldsRequired, Refused };
        Kind kind = Ok;
        QString text; // the reason for FieldsRequired and Refused
    };
    // The create-mode checks, in order: the three fields, a folder name that
    // reads back as typed, the parent folder, a new folder name.
    static FolderCheck CheckFolder(const QString& parent, const QString& sn, const QString& date,
                                   const QString& cruise);

    // Creates parent/folder with its subfolders and copies the vignette
    // settings template into its config folder. False with the reason when
    // the project folder itself could not be made; a missing template or
    // subfolder is traced only.
    static bool CreateTree(const QString& parent, const QString& folder, QString* error);

    // The vignette settings template: modele/compute_vignette.txt in the
    // working folder, else next to the executable; empty when neither exists.
    static QString TemplatePath();
};
