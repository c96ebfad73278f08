// SPDX-License-Identifier: MIT
#include "app/quitonsignals.h"

#include "common/console.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGHUP last: it is handled only when there is a hang-up action.
constexpr std::array handledSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, handledSignals.size()> previousActions{};
size_t signalsHandled = 0;
// Read end and write end of the pipe from the signal handler to the event loop.
int signalPipe[2] = {-1, -1};

// Runs in signal context: only async-signal-safe calls.
void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void restorePreviousActions()
{
    for (size_t i = 0; i < signalsHandled; ++i)
        ::sigaction(handledSignals[i], &previousActions[i], nullptr);
}

} // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> onHangUp, QObject* parent)
    : QObject(parent), m_onHangUp(std::move(onHangUp))
{
    Q_ASSERT(signalPipe[0] == -1);
    if (::pipe(signalPipe) != 0) {
        // The application still runs; only the signals end it the default way, unsaved.
        printLine(QStringLiteral("Cannot watch for SIGINT and SIGTERM (%1): the settings are not "
                                 "saved when they end cidrelay.")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    // Non-blocking: the handler must never block, and reading stops when the pipe is empty.
    for (const int end : signalPipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::signalArrived);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    signalsHandled = m_onHangUp ? handledSignals.size() : handledSignals.size() - 1;
    for (size_t i = 0; i < signalsHandled; ++i)
        ::sigaction(handledSignals[i], &action, &previousActions[i]);
}

QuitOnSignals::~QuitOnSignals()
{
    if (signalPipe[0] == -1)
        return;
    restorePreviousActions();
    delete m_notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

bool QuitOnSignals::quitAsked()
{
    readSignals();
    return m_quitAsked;
}

void QuitOnSignals::signalArrived()
{
    readSignals();
    if (m_quitAsked)
        QCoreApplication::quit();
}

void QuitOnSignals::readSignals()
{
    if (signalPipe[0] == -1)
        return;
    char bytes[16];
    bool quit = false;
    bool hangUp = false;
    for (ssize_t count; (count = ::read(signalPipe[0], bytes, sizeof bytes)) > 0;) {
        for (ssize_t i = 0; i < count; ++i)
            (bytes[i] == SIGHUP ? hangUp : quit) = true;
    }
    if (quit && !m_quitAsked) {
        m_quitAsked = true;
        restorePreviousActions();
    }
    if (hangUp && !m_quitAsked)
        m_onHangUp();
}
