#pragma once

#include "project/ProcessingTasks.h"

// The processing and export work that the worker's rows run, as far as the
// program has it; the main window registers it at start-up, before any
// thread runs OpenCV (it also sets OpenCV's own thread count).
class ProcessingTaskWiring {
public:
    static ProcessingTasks::Work Work();
};
