// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <unistd.h>

// cidrelayd as the benchmarks run it (CIDRELAYD_PATH): a home of its own with no display and
// no session bus, a settings file that forwards every record to `sinkUrl` (deluxe unit,
// supplied URL), and a free UDP port of loopback. The caller starts it.
class BenchService
{
public:
    explicit BenchService(const QString& sinkUrl)
    {
        QFile settings(m_home.filePath(QStringLiteral("service.conf")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(
                "[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\nsupplied_url=\"" +
                sinkUrl.toUtf8() + "/in?line=%Line&name=%Name\"\n");
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        m_port = probe.localPort();
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        m_process.setProcessEnvironment(environment);
    }

    // Starts `program` (this build's cidrelayd unless another is named), behind `wrapper` (a
    // profiler's command line) when there is one.
    void start(const QString& program = QStringLiteral(CIDRELAYD_PATH), QStringList wrapper = {})
    {
        QStringList arguments = {QStringLiteral("--settings"),
                                 m_home.filePath(QStringLiteral("service.conf")),
                                 QStringLiteral("--port"), QString::number(m_port)};
        if (wrapper.isEmpty()) {
            m_process.start(program, arguments);
            return;
        }
        const QString first = wrapper.takeFirst();
        m_process.start(first, wrapper + QStringList(program) + arguments);
    }
    QProcess& process() { return m_process; }
    quint16 port() const { return m_port; }
    // A file in its home.
    QString filePath(const QString& name) const { return m_home.filePath(name); }

private:
    QTemporaryDir m_home;
    quint16 m_port = 0;
    QProcess m_process;
};

// A value of /proc/PID/status in KiB ("VmHWM": the peak of resident memory, "VmRSS": resident
// memory now); -1 when it cannot be read.
inline long processStatusKiB(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// CPU seconds the process has used so far (user and system, threads that ended included), from
// /proc; -1 when it cannot be read.
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command name, which ends with ")".
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
