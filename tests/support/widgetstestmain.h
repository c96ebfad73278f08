#pragma once

#include "testenvironment.h"

#include <QApplication>
#include <QMessageBox>

// The message box on screen, if any (the offscreen platform activates no window, so it is
// not necessarily the active modal widget).
inline QMessageBox* visibleMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Entry point of a test that shows widgets (on the offscreen platform).
#define CIDRELAY_WIDGETS_TEST_MAIN(TestObject)                                                     \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        TestEnvironment environment;                                                               \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
