#pragma once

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

#define ZEM_TEST_MAIN(TestObject)                                  \
    int main(int argc, char** argv)                                \
    {                                                              \
        TestSandbox::Enter(#TestObject);                           \
        int rc = 0;                                                \
        {                                                          \
            QApplication app(argc, argv);                          \
            std::setlocale(LC_NUMERIC, "C");                       \
            app.setAttribute(Qt::AA_Use96Dpi, true);               \
            TestObject tc;                                         \
            QTEST_SET_MAIN_SOURCE_PATH                             \
            rc = QTest::qExec(&tc, argc, argv);                    \
        }                                                          \
        TestSandbox::Leave();                                      \
        return rc;                                                 \
    }
