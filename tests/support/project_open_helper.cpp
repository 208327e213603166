// Opens a project as a second running DIZovo does, and prints what came of
// it: "opened <folder>", or "refused <the text the operator is shown>".
// Used by the project tests to show what another program's opening does
// to a project this one still works in.
// Usage: project_open_helper <project folder>
#include "core/PelTraceMgrShutdown.h"
#include "project/Project.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QCoreApplication app(argc, argv);
    {
        Project project;
        g_Project = &project;
        project.Load(QString::fromLocal8Bit(argv[1]), true);
        if (project.path.isEmpty())
            std::printf("refused %s\n", project.heldElsewhere.toLocal8Bit().constData());
        else
            std::printf("opened %s\n", project.path.toLocal8Bit().constData());
        g_Project = nullptr;
    }
    PelTraceMgrShutdown::StopAll();
    return 0;
}
