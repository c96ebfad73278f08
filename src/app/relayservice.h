#pragma once

#include "app/relay.h"
#include "window/headlesstoolkit.h"

#include <QString>

// The relay without a window, as a service runs it: the configuration the window saved (or
// another file of the same format), the same call log, records, duplicate rule, forwarding and
// output lines. It never writes the settings.
class RelayService
{
public:
    // `settingsFile` empty: the user's own settings file.
    RelayService(QString settingsFile, quint16 port);

    // Creates the call log if needed, listens, loads the configuration and starts purging
    // repeats; false when the port cannot be listened on.
    bool start();
    // Loads the configuration again; the next record gets it.
    void reload();
    // The end: see Relay::finish.
    void finish() { m_relay.finish(); }

    ViewController& controller() { return m_relay.controller(); }
    RelayStatus& relayStatus() { return m_relay.relayStatus(); }

private:
    // False, changing nothing, when the file holds no saved configuration.
    bool loadConfiguration();
    QString settingsFileName() const;

    QString m_settingsFile;
    HeadlessToolkit m_controls;
    Relay m_relay{m_controls};
};
