// SPDX-License-Identifier: MIT
// Loading and saving the configuration of the window's controls.
#include "common/console.h"
#include "settings/credentialstore.h"
#include "settings/passwordsaver.h"
#include "settings/settingsbinding.h"
#include "window/relaystatus.h"
#include "window/viewcontroller.h"

using namespace Qt::StringLiterals;

namespace {
// The window is closing: a credential store that does not answer must not hold it up.
constexpr std::chrono::milliseconds saveAnswerTimeout{1500};
} // namespace

void ViewController::EndPasswordSaver::operator()(PasswordSaver* saver) const
{
    delete saver;
}

bool ViewController::loadSettings()
{
    const bool loaded = SettingsBinding(m_toolkit, m_parts.settings, m_parts.passwords,
                                        CredentialStore::defaultAnswerTimeout)
                            .load();
    if (loaded && m_parts.passwords)
        m_passwordInStore = tbPassword.text();
    showCredentialsWarning();
    return loaded;
}

void ViewController::saveSettings()
{
    if (m_passwordSaver) {
        // Only what is not saved yet is written now; a write still under way gets the same
        // time as one made now, and is not made twice.
        if (m_passwordSaver->waitUntilSaved(saveAnswerTimeout)) {
            if (const std::optional<QString> saved = m_passwordSaver->lastSaved())
                m_passwordInStore = *saved;
        } else {
            printLine(u"Credential store not reachable (no answer within %1 ms): the password "
                      u"may not be saved."_s.arg(saveAnswerTimeout.count()));
            m_passwordInStore = tbPassword.text();
        }
    }
    SettingsBinding(m_toolkit, m_parts.settings, m_parts.passwords, saveAnswerTimeout)
        .save(m_passwordInStore);
}

void ViewController::saveChangedSettings()
{
    SettingsBinding(m_toolkit, m_parts.settings, nullptr, saveAnswerTimeout).save();
}

void ViewController::passwordEdited()
{
    if (!m_parts.passwords)
        return;
    const QString password = tbPassword.text();
    if (password == m_passwordAsked.value_or(m_passwordInStore))
        return; // saved, or on its way
    if (!m_passwordSaver) {
        // Off the event loop, the store may take as long as a user needs for its unlock prompt.
        m_passwordSaver.reset(
            new PasswordSaver(*m_parts.passwords, CredentialStore::defaultAnswerTimeout));
        connect(m_passwordSaver.get(), &PasswordSaver::saved, this,
                &ViewController::passwordWritten);
    }
    m_passwordAsked = password;
    m_passwordSaver->save(password);
}

void ViewController::passwordWritten(const QString& password, bool ok, const QString& error)
{
    if (ok)
        m_passwordInStore = password;
    else
        printLine(u"Credential store not reachable (%1): the password was not saved."_s.arg(error));
    if (m_passwordAsked == password)
        m_passwordAsked.reset();
    m_parts.status.passwordSaved(ok, error);
}
