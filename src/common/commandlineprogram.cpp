// SPDX-License-Identifier: MIT
#include "common/commandlineprogram.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// Name and version go to the application object, where QCommandLineParser looks them up when it
// prints the version.
void describeProgram(QCommandLineParser& parser, const QString& name, const QString& description)
{
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(QStringLiteral(CIDRELAY_VERSION));
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
}
