// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Where cidrelay keeps what it must find again at the next start (records not yet written,
// the delivery records): the service's state directory when systemd gives one
// ($STATE_DIRECTORY), otherwise $XDG_STATE_HOME/cidrelay (~/.local/state/cidrelay). Made when
// missing; the path is returned either way.
QString stateDirectory();
