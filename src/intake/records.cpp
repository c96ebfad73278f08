// SPDX-License-Identifier: MIT
#include "intake/records.h"

// Fills the record types from matched pattern groups by position, and measures datagram text in
// characters, where CR LF counts as one. Counting characters and cutting out the unit number both
// step with characterLength, so a position means the same in both.
CallRecord CallRecord::fromGroups(const QStringList& groups, const QString& unitNumber)
{
    Q_ASSERT(groups.size() == 10);
    return {groups[0], groups[1], groups[2], groups[3], groups[4], groups[5],
            groups[6], groups[7], groups[8], groups[9], unitNumber};
}

DetailRecord DetailRecord::fromGroups(const QStringList& groups, const QString& unitNumber)
{
    Q_ASSERT(groups.size() == 3);
    return {groups[0], groups[1], groups[2], unitNumber};
}

namespace {

// Length in UTF-16 units of the character at `i`: a CR LF pair is one character of two units.
qsizetype characterLength(const QString& text, qsizetype i)
{
    return text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
}

} // namespace

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += characterLength(text, i))
        ++count;
    return count;
}

QString unitNumberOf(const QString& text)
{
    constexpr qsizetype first = 5;
    constexpr qsizetype length = 6;
    // Both positions start at the end of the text, so a text of five characters or fewer gives an
    // empty number.
    qsizetype begin = text.size();
    qsizetype end = text.size();
    qsizetype character = 0;
    // A CR LF moves the offset by two but the character by one: with one at the very start,
    // character 5 begins at offset 6.
    for (qsizetype i = 0; i < text.size(); i += characterLength(text, i), ++character) {
        if (character == first)
            begin = i;
        if (character == first + length) {
            end = i;
            break;
        }
    }
    return text.sliced(begin, end - begin);
}
