#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The values of one forwarded call, all text exactly as received.
struct ForwardedCall
{
    QString line;
    QString time;
    QString phone;
    QString name;
    QString io;
    QString se;
    QString status;
    QString duration;
    QString ringNumber;
    QString ringType;
    QString unitNumber;
};

// The URL that forwards `call` through `urlTemplate`: the call's values put in place of the
// forwarding variables of the template's query, the whole text percent-encoded and parsed.
// Nothing when the call is refused: the template has no "?", the phone holds "xx" while
// `ignoreChannelExceeds` is on, or the result is no valid URL.
std::optional<QUrl> forwardingUrl(const QString& urlTemplate, const ForwardedCall& call,
                                  bool ignoreChannelExceeds);
