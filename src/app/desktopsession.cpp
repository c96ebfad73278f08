// SPDX-License-Identifier: MIT
#include "app/desktopsession.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr const char* noDesktopLine =
    "cidrelay needs a desktop session, and none could be reached; on a machine without one, "
    "run cidrelayd instead.\n";

// What the platform plugins say when the display they were given does not answer: the X11
// plugin's warning, and the Wayland plugin's.
constexpr std::array displayUnreachable{QLatin1String("could not connect to display"),
                                        QLatin1String("Failed to create wl_display")};

// A message Qt gave while the application was being made, kept whole: its context's texts may
// not outlive the call.
struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

const char* textOrNull(const QByteArray& bytes)
{
    return bytes.isNull() ? nullptr : bytes.constData();
}

// Messages may come from any thread while the platform starts.
std::mutex heldMutex;
std::vector<HeldMessage> held;
QtMessageHandler passOn = nullptr;

// Called with heldMutex held.
void passOnHeld()
{
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(textOrNull(message.file), message.line,
                                         textOrNull(message.function),
                                         textOrNull(message.category));
        passOn(message.type, context, message.text);
    }
    held.clear();
}

// Called with heldMutex held.
bool noDesktopReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    return std::any_of(held.cbegin(), held.cend(), [](const HeldMessage& message) {
        return std::any_of(displayUnreachable.cbegin(), displayUnreachable.cend(),
                           [&](QLatin1String phrase) { return message.text.contains(phrase); });
    });
}

// Keeps Qt's messages until the application is made. The platform's failure to start is
// fatal: where it comes of a missing desktop, this ends the program before Qt aborts it.
void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const std::lock_guard lock(heldMutex);
    if (type != QtFatalMsg) {
        held.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function),
                        QByteArray(context.category), text});
        return;
    }
    if (noDesktopReachable()) {
        std::fputs(noDesktopLine, stderr);
        std::fflush(stderr);
        // Nothing of the half-made application is torn down: there is nothing to save yet.
        std::_Exit(1);
    }
    // Returning lets Qt abort, as it would have.
    passOnHeld();
    passOn(type, context, text);
}

} // namespace

std::unique_ptr<QApplication> applicationOnDesktop(int& argc, char** argv)
{
    passOn = qInstallMessageHandler(holdMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(passOn);
    const std::lock_guard lock(heldMutex);
    passOnHeld();
    return application;
}
