// SPDX-License-Identifier: MIT
#include "program.h"

#include <QUdpSocket>

#include <csignal>

// Runs a program as a child process in a small environment of its own and gathers what it prints.
// The environment goes in at construction, before start(), and output grows only while Qt handles
// the process's events.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    // Port 0 makes the system choose; the probe releases the port on return, so that the program
    // can bind it.
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

QProcessEnvironment serviceEnvironment(const QString& home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    return environment;
}

Program::Program(const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    // Standard error then arrives through the standard output signal too, in one text.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_output += QString::fromUtf8(m_process.readAll()); });
}

Program::~Program()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void Program::start(const QString& program, const QStringList& arguments)
{
    m_process.start(program, arguments);
}

void Program::signal(int number)
{
    ::kill(static_cast<pid_t>(m_process.processId()), number);
}
