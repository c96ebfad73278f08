// SPDX-License-Identifier: MIT
#include "testenvironment.h"

#include <QDir>

#include <cstdlib>

TestEnvironment::TestEnvironment()
    : m_home(QDir::tempPath() + QStringLiteral("/cidrelay-test-XXXXXX"))
{
    if (!m_home.isValid())
        qFatal("cannot create a temporary home folder");
    const QByteArray home = QFile::encodeName(m_home.path());
    const auto set = [](const char* name, const QByteArray& value) {
        ::setenv(name, value.constData(), 1);
    };
    set("HOME", home);
    set("XDG_CONFIG_HOME", home + "/.config");
    set("XDG_DATA_HOME", home + "/.local/share");
    set("XDG_CACHE_HOME", home + "/.cache");
    set("XDG_STATE_HOME", home + "/.local/state");
    set("QT_QPA_PLATFORM", "offscreen");
    // A run under systemd must not share the service's state.
    ::unsetenv("STATE_DIRECTORY");
    // Requests to the tests' own services on loopback go straight there, whatever proxy or
    // certificates the machine's environment names.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"})
        ::unsetenv(name);
    // Outside the private session of scripts/with-test-keyring, the credential store must be
    // out of reach, so no test ever reads or writes the user's real keyring.
    if (qEnvironmentVariableIsEmpty("CIDRELAY_TEST_KEYRING"))
        set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-session-bus");
    QDir(m_home.path()).mkpath(QStringLiteral(".config"));
}
