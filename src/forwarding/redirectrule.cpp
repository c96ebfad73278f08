// SPDX-License-Identifier: MIT
#include "forwarding/redirectrule.h"

#include "forwarding/forwardingurl.h"
#include "forwarding/requestlines.h"

using namespace Qt::StringLiterals;

namespace {

// Judges a redirect and returns the first reason against it: an unusable target, then a step down
// from https, then, for authenticated requests only, a changed hostKey that the upgrade rule does
// not excuse.
bool isUpgradeOfTheSameHost(const QUrl& from, const QUrl& to)
{
    if (from.scheme() != u"http"_s || to.scheme() != u"https"_s || from.host() != to.host())
        return false;
    const int fromPort = from.port(80);
    const int toPort = to.port(443);
    // With default ports filled in, 80 to 443 and 8080 to 8080 pass, but 8080 to 443 does not.
    return toPort == fromPort || (fromPort == 80 && toPort == 443);
}

} // namespace

QString redirectRefusal(const QUrl& from, const QUrl& to, bool authenticated)
{
    if (const QString why = unusableUrlReason(to); !why.isEmpty())
        return u"Redirected to a URL that cannot be used: %1"_s.arg(why);
    if (from.scheme() == u"https"_s && to.scheme() != u"https"_s)
        return u"Redirected from https to plain http."_s;
    if (authenticated && hostKey(to) != hostKey(from) && !isUpgradeOfTheSameHost(from, to))
        return u"Redirected to another scheme or host, which the credentials are not sent to."_s;
    return {};
}
