#pragma once

#include "core/PelTraceMgrShutdown.h"

#include <QApplication>
#include <QString>
#include <QtTest>

#include <clocale>

// Every test runs in a temporary working directory with its own settings
// store, never the operator's. ZEM_TEST_MAIN sets this up before the
// application object exists and removes it afterwards.
namespace TestSandbox {
// Creates the sandbox (settings store, working directory, C numeric locale).
void Enter(const char* testName);
void Leave();
// The sandbox's root folder (the working directory at start).
QString Root();
}

// ZEM_TEST_MAIN_APP names the application class (the program's own, to test
// what it does with events). The trace threads are flushed and joined while
// the application object still exists, as the program does at exit.
#define ZEM_TEST_MAIN_APP(TestObject, AppClass)                    \
    int main(int argc, char** argv)                                \
    {                                                              \
        TestSandbox::Enter(#TestObject);                           \
        int rc = 0;                                                \
        {                                                          \
            AppClass app(argc, argv);                              \
            std::setlocale(LC_NUMERIC, "C");                       \
            app.setAttribute(Qt::AA_Use96Dpi, true);               \
            {                                                      \
                TestObject tc;                                     \
                QTEST_SET_MAIN_SOURCE_PATH                         \
                rc = QTest::qExec(&tc, argc, argv);                \
            }                                                      \
            PelTraceMgrShutdown::StopAll();                        \
        }                                                          \
        TestSandbox::Leave();                                      \
        return rc;                                                 \
    }

#define ZEM_TEST_MAIN(TestObject) ZEM_TEST_MAIN_APP(TestObject, QApplication)
