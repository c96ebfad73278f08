#pragma once

#include "common/forwardedcall.h"

#include <QString>
#include <QUrl>

#include <optional>

// The URL that forwards `call` through `urlTemplate`: the call's values put in place of the
// forwarding variables of the template's query, the whole text percent-encoded and parsed; it
// may be a URL the parser rejects, which cannot be sent. Nothing when the call is refused: the
// template has no "?", or the phone holds "xx" while `ignoreChannelExceeds` is on.
std::optional<QUrl> forwardingUrl(const QString& urlTemplate, const ForwardedCall& call,
                                  bool ignoreChannelExceeds);
