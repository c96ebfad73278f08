// SPDX-License-Identifier: MIT
#pragma once

#include "common/forwardedcall.h"

#include <QString>
#include <QUrl>

#include <optional>

// Why a URL template gives no request that can be sent.
struct TemplateProblem
{
    enum class Kind {
        Empty,
        // No "?" before the values to fill in.
        NoQuery,
        // The URL it gives is one the client cannot use; `why` says why.
        UnusableUrl,
    };
    Kind kind = Kind::Empty;
    QString why = {};

    // As told of the template called `name`, e.g. "the custom URL is empty".
    QString describe(const QString& name) const;
};

// Why `url` cannot be sent: not valid, not a web address, or without a host. Empty when it can.
// It names the fault, never the URL: the same for every call forwarded through one template.
QString unusableUrlReason(const QUrl& url);

// Why `urlTemplate` gives no URL to forward to (empty, or no "?"); nothing when it gives one.
std::optional<TemplateProblem> queryProblem(const QString& urlTemplate);
// Why no request that can be sent comes from `urlTemplate`, by the checks forwarding refuses
// with; nothing when every call gives one.
std::optional<TemplateProblem> templateProblem(const QString& urlTemplate);

// Whether `call` is not forwarded by the user's choice: its phone holds "xx" (the unit's line
// exceeded its channels) while `ignoreChannelExceeds` is on.
bool refusedByChoice(const ForwardedCall& call, bool ignoreChannelExceeds);

// The URL that forwards `call` through `urlTemplate`: the call's values put in place of the
// forwarding variables of the template's query, the whole text percent-encoded and parsed; it
// may be a URL the parser rejects, which cannot be sent. Nothing when the call is refused: the
// template has no "?", or the phone holds "xx" while `ignoreChannelExceeds` is on.
std::optional<QUrl> forwardingUrl(const QString& urlTemplate, const ForwardedCall& call,
                                  bool ignoreChannelExceeds);
