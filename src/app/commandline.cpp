// SPDX-License-Identifier: MIT
#include "app/commandline.h"

#include "common/commandlineprogram.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

std::optional<int> answerHelpOrVersion(int argc, char* argv[], const QString& name,
                                       const QString& description)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    describeProgram(parser, name, description);
    // Options of Qt's own (-platform, -style and the like) are not errors here.
    (void)parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help"))) {
        // Without an application object the parser does not know the program's name.
        const QString text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                       QCoreApplication::applicationName());
        std::printf("%s", text.toLocal8Bit().constData());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                    QCoreApplication::applicationVersion().toLocal8Bit().constData());
        return 0;
    }
    return std::nullopt;
}
