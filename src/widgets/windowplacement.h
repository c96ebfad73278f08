// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>

class QWidget;

// Where and how large the window was, kept in the settings as "x,y,width,height", followed by
// ",maximized" when it was maximized.
QString placementText(const QWidget& window);

// Puts the window where `text` says; false, changing nothing, when the text is no placement or
// the place no longer fits within one of the screens (a screen unplugged, a smaller one).
bool restorePlacement(QWidget& window, const QString& text);

// Gives the window a size that suits its screen: room for its controls and the log, never
// larger than the screen's free area.
void fitToScreen(QWidget& window);

// Gives a dialog over `parent` the size `preferred`, or less where the screen is smaller, with
// room left for the frames of the dialog and of the window behind it.
void fitDialogToScreen(QWidget& dialog, const QWidget* parent, QSize preferred);
