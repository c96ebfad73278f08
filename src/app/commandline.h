#pragma once

#include <optional>

// Answers --help and --version before anything else is made, so neither needs a display;
// returns the exit status when it did. Other arguments are left to the application.
std::optional<int> answerHelpOrVersion(int argc, char* argv[], const char* description);
