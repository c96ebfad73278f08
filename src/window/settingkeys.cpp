// SPDX-License-Identifier: MIT
#include "window/settingkeys.h"

// Searches the settings table by control; both lookups treat a control missing from it as holding
// nothing.
QString settingKeyOf(Control control)
{
    const auto found = std::ranges::find(settingKeys, control, &SettingKey::control);
    return found == settingKeys.end() ? QString() : found->key.toString();
}

bool holdsFileSetting(Control control)
{
    const auto found = std::ranges::find(settingKeys, control, &SettingKey::control);
    // The password has a row too, but its Secret type gives false.
    return found != settingKeys.end() && found->type != SettingType::Secret;
}
