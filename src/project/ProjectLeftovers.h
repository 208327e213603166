#pragma once

#include <QString>
#include <QStringList>

// What the program's own writes left in a project when the program ended in
// the middle of them (killed, a power cut): the files written aside of their
// final name and the folders a merge built aside. None of them ever holds the
// only copy of anything, since a file or folder built aside takes its name in
// one rename and nothing is removed before that. Only names of the program's
// own write-aside forms go (WriteAside), never an operator's file, nor a
// link of any name, nor what a write still in progress in this process holds.
class ProjectLeftovers {
public:
    // Removes the leftovers in the project's folder and in its folders two
    // levels down (raw/<sequence>, vindata/<sample>), a merge's folder only
    // in raw/; returns their paths.
    static QStringList Sweep(const QString& projectPath);
};
