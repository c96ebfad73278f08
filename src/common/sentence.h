// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// `text` as the end of a sentence: with its full stop, added where it lacks one. Reasons come
// from many places (libcurl, the ledger, our own checks), some with a stop and some without.
inline QString asSentence(const QString& text)
{
    return text.endsWith(u'.') ? text : text + u'.';
}
