// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

#include <memory>

// Makes the window's application. Where no desktop session can be reached (no display is
// named, or the one named does not answer, as over ssh on a machine without a desktop), it
// prints one line on standard error that names cidrelayd and ends the program with status 1,
// instead of the platform plugin's messages and an abort. Any other failure of the platform is
// told by Qt as ever; once the application is made, what Qt said meanwhile is passed on as it
// came.
std::unique_ptr<QApplication> applicationOnDesktop(int& argc, char** argv);
