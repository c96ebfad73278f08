// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A UDP port of loopback that nobody uses at the moment.
quint16 freeUdpPort();

// A service's world: no display, no session bus, the home `home` of its own (its settings in
// home/.config).
QProcessEnvironment serviceEnvironment(const QString& home);

// A process whose standard output (and error) is collected as it comes; killed if it still runs
// when this goes.
class Program
{
public:
    explicit Program(const QProcessEnvironment& environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void start(const QString& program, const QStringList& arguments);
    QString output() const { return m_output; }
    QProcess& process() { return m_process; }
    void signal(int number);

private:
    QProcess m_process;
    QString m_output;
};
