// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QCommandLineParser;

// Names a command-line program of cidrelay (its name and the project's version) and gives its
// parser the description and the --help and --version options; the program adds its own.
void describeProgram(QCommandLineParser& parser, const QString& name, const QString& description);
