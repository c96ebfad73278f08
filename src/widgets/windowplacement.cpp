// SPDX-License-Identifier: MIT
#include "widgets/windowplacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Turns a window's place into text and back, and sizes windows and dialogs to their screen.
// restorePlacement makes all its checks before touching the window, so after a false result the
// caller can still size it with fitToScreen.
const QString maximizedMark = u"maximized"_s;
// A comfortable size where the screen has the room.
constexpr QSize preferredSize{800, 680};
// Room for the frames of a dialog and of the window behind it.
constexpr QSize dialogFrameRoom{40, 60};

} // namespace

QString placementText(const QWidget& window)
{
    // While maximized, geometry() is the maximized area; the normal one is what the window must
    // return to. An example is "100,50,800,680,maximized".
    const QRect place = window.isMaximized() ? window.normalGeometry() : window.geometry();
    QString text =
        u"%1,%2,%3,%4"_s.arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height());
    if (window.isMaximized())
        text += u',' + maximizedMark;
    return text;
}

bool restorePlacement(QWidget& window, const QString& text)
{
    const QStringList parts = text.split(u',');
    // A fifth part is accepted only if it is the mark; any other count or word rejects the text.
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4].trimmed() == maximizedMark))
        return false;
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    const QRect place(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (place.width() <= 0 || place.height() <= 0)
        return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool fits = std::any_of(screens.begin(), screens.end(), [&place](QScreen* screen) {
        // The whole rectangle must lie within one screen's free area, so a window that straddled
        // two screens is not restored.
        return screen->availableGeometry().contains(place);
    });
    if (!fits)
        return false;
    // Set before maximizing, so that leaving the maximized state brings the window back to this
    // place.
    window.setGeometry(place);
    if (parts.size() == 5)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

void fitToScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QSize size = preferredSize.expandedTo(window.minimumSizeHint());
    if (screen) {
        // Room for the window's frame and title bar.
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        size = size.boundedTo(room).expandedTo(window.minimumSizeHint());
    }
    window.resize(size);
}

void fitDialogToScreen(QWidget& dialog, const QWidget* parent, QSize preferred)
{
    const QScreen* screen = parent ? parent->screen() : dialog.screen();
    if (screen)
        preferred = preferred.boundedTo(screen->availableGeometry().size() - dialogFrameRoom);
    dialog.resize(preferred);
}
