// SPDX-License-Identifier: MIT
#pragma once

#include "window/forwardingfields.h"

#include <QString>
#include <QStringView>

#include <array>

// How a setting is kept.
enum class SettingType {
    Text,    // the control's text
    Boolean, // whether the control is on; a radio's partner gets the opposite
    Secret,  // the control's text, in the credential store only
};

// One persisted setting: its key, its type, the control that holds it while the application
// runs, and what the control receives when a saved configuration lacks the key.
struct SettingKey
{
    QStringView key;
    SettingType type;
    Control control;
    QStringView absent = u"";
};

// Marks a saved configuration: without it nothing was ever saved.
inline constexpr QStringView configurationMarkerKey = u"using_supplied_url";

// Every setting, in the order in which it is saved.
inline constexpr auto settingKeys = [] {
    constexpr std::array<SettingKey, 6> leading = {{
        {u"supplied_url", SettingType::Text, Control::tbSuppliedUrl},
        {configurationMarkerKey, SettingType::Boolean, Control::rbPastedUrl},
        {u"using_deluxe_unit", SettingType::Boolean, Control::rbDeluxeUnit},
        {u"server", SettingType::Text, Control::tbServer},
        {u"app", SettingType::Text, Control::cbApp, u"App not listed"},
        {u"cust_num", SettingType::Text, Control::tbCustNumber},
    }};
    constexpr std::array<SettingKey, 4> trailing = {{
        {u"using_auth", SettingType::Boolean, Control::ckbUseAuth},
        {u"username", SettingType::Text, Control::tbUserName},
        {u"password", SettingType::Secret, Control::tbPassword},
        {u"generated_url", SettingType::Text, Control::lbGeneratedUrl},
    }};
    std::array<SettingKey, leading.size() + forwardingFields.size() + trailing.size()> keys{};
    auto out = keys.begin();
    out = std::ranges::copy(leading, out).out;
    for (const ForwardingField& field : forwardingFields)
        *out++ = {field.settingsKey, SettingType::Text, field.parameterField};
    std::ranges::copy(trailing, out);
    return keys;
}();

// A setting that no control of the window holds: an installer writes it into the settings
// file, the relay reads it whenever it loads the configuration (whether or not a configuration
// was saved), and the window's save leaves it as written.
struct FileSetting
{
    QStringView key;
    SettingType type;
    QStringView absent = u"";
};

// Who may send datagrams: addresses and networks; absent or empty, everyone.
inline constexpr FileSetting allowedSendersSetting{u"allowed_senders", SettingType::Text};

// How many minutes after a call its delivery is tried again when it failed for a reason that
// may pass; absent, empty or 0, never: every request is one attempt.
inline constexpr FileSetting retryForMinutesSetting{u"retry_for_minutes", SettingType::Text};

// Every setting without a control.
inline constexpr std::array fileSettings{allowedSendersSetting, retryForMinutesSetting};

// Settings of the window itself, in the same file; absent, the window opens at a size that
// suits the screen, and closing it ends the application.
// Where the window was and how large: "x,y,width,height", with ",maximized" when it was.
inline constexpr QStringView windowGeometryKey = u"window_geometry";
// Boolean: closing the window hides it and the relay goes on.
inline constexpr QStringView keepRunningInTrayKey = u"keep_running_in_tray";
// Boolean: the user has answered, at a first close, whether closing keeps the relay running;
// absent, a close that would end the relay on a desktop with a system tray asks it once.
inline constexpr QStringView keepRunningAskedKey = u"keep_running_asked";

// The key of the setting held by `control`; "" when the control holds none.
QString settingKeyOf(Control control);
// Whether `control` holds a setting of the settings file (the password is kept elsewhere).
bool holdsFileSetting(Control control);
