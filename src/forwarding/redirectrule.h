// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

// Why a request sent to `from` may not follow a redirect to `to`; empty when it may. Nothing
// goes from https: to plain http:, nor to a URL that cannot be sent. The credentials of an
// authenticated request go only to the scheme, host and port they were meant for, or on to
// https: on the same host (from port 80 to 443, or on the port it had): the upgrade many
// services ask for, which keeps them from crossing the network in the clear.
QString redirectRefusal(const QUrl& from, const QUrl& to, bool authenticated);
