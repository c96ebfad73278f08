#include "testenvironment.h"

#include <QDir>

#include <cstdlib>

TestEnvironment::TestEnvironment() : m_home(QDir::tempPath() + QStringLiteral("/cidrelay-test-XXXXXX"))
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
    QDir(m_home.path()).mkpath(QStringLiteral(".config"));
}
