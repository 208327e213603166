#include "mainwindow/ProcessingTaskWiring.h"

ProcessingTasks::Work ProcessingTaskWiring::Work()
{
    ProcessingTasks::Work work;
    return work;
}
