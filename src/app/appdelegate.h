// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The application's delegate. Its one job is to end the application when its last window
// closes; nothing needs doing when the application has launched or is about to end.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
};
