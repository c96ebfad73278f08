// SPDX-License-Identifier: MIT
#pragma once

#include "window/controls.h"

class Toolkit;

// The rules that keep the controls in step with the URL source, the unit type and the
// application choice: which fields can be edited, which captions are dimmed, whether the
// customer-number controls show, and whether the generated URL is current.
class StateRules
{
public:
    explicit StateRules(Toolkit& toolkit) : m_toolkit(toolkit) {}

    void applyUrlSource(bool supplied);
    void applyUnitType(bool deluxe);
    // The page the user selected chooses the URL source; any other item changes nothing.
    void applyPage(Control item);
    // The customer-number controls show for "Marlix POS" only.
    void applyAppChoice(const QString& app);
    // An edit in a builder field makes the generated URL stale.
    void applyFieldEdit(Control field);

private:
    void colourDeluxeRows(bool normal);

    Toolkit& m_toolkit;
};
