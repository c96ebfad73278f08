// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

// What the user answered when first closing the window while closing would end the relay.
enum class CloseAnswer {
    KeepRelaying, // closing hides the window from now on; the relay goes on
    Quit,         // closing ends the relay, now and from now on
    StayOpen,     // the close is called off; asked again at the next one
};

// Asks, in a modal box over `window`, whether closing the window should keep the relay running
// in the background, with its icon in the system tray.
CloseAnswer askWhetherToKeepRelaying(QWidget* window);
