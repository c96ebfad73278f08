// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// Names the program and answers --help and --version before anything else is made, so
// neither needs a display; returns the exit status when it did. Other arguments are left to
// the application.
std::optional<int> answerHelpOrVersion(int argc, char* argv[], const QString& name,
                                       const QString& description);
