#pragma once

#include "testenvironment.h"

#include <QApplication>

// Entry point of a test that shows widgets (on the offscreen platform).
#define CIDRELAY_WIDGETS_TEST_MAIN(TestObject)                                                     \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        TestEnvironment environment;                                                               \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
