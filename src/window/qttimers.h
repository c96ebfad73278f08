// SPDX-License-Identifier: MIT
#pragma once

#include "window/toolkit.h"

class QObject;

// Starts a QTimer owned by `owner` on the owner's thread: the timer behind Toolkit::startTimer.
void startQtTimer(QObject* owner, std::chrono::milliseconds interval, Toolkit::TimerKind kind,
                  std::function<void()> action);
