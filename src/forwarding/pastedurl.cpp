// SPDX-License-Identifier: MIT
#include "forwarding/pastedurl.h"

#include "common/textpattern.h"

// Runs each pattern over the query alone and appends a name even when nothing matched, so names[i]
// belongs to patterns[i].
std::optional<PastedUrl> splitPastedUrl(const QString& text, const QStringList& patterns)
{
    const QStringList pieces = text.split(u'?');
    // "a?b" gives two pieces, "a" one and "a?b?c" three.
    if (pieces.size() != 2)
        return std::nullopt;
    PastedUrl pasted{pieces[0], {}};
    for (const QString& pattern : patterns) {
        const QStringList groups = captureGroups(pattern, pieces[1]);
        pasted.names.append(groups.size() >= 2 ? groups[1] : QString());
    }
    return pasted;
}
