// SPDX-License-Identifier: MIT
#include "intake/duplicatetable.h"

#include <QHash>

#include <algorithm>

// Keeps recent texts in a vector in insertion order and looks them up by hash, then by text. Both
// ways of entering a text search first and call add() only when it is absent, so no text is held
// twice. Entries leave through tick() or when the table overflows.
bool DuplicateTable::isDuplicate(const QString& text) const
{
    return ageOf(text) >= 0;
}

void DuplicateTable::remember(const QString& text)
{
    const size_t hash = qHash(text);
    if (const qsizetype existing = find(text, hash); existing >= 0) {
        // Only the age restarts; the entry keeps its place, so it may still be the next to make
        // way.
        m_entries[size_t(existing)].age = 0;
        return;
    }
    add(text, hash);
}

bool DuplicateTable::rememberIfNew(const QString& text)
{
    const size_t hash = qHash(text);
    // A repeat leaves the age alone, so repeats do not prolong an entry's stay.
    if (find(text, hash) >= 0)
        return false;
    add(text, hash);
    return true;
}

void DuplicateTable::add(const QString& text, size_t hash)
{
    m_entries.push_back({text, hash, 0});
    if (size() > capacity)
        m_entries.erase(m_entries.begin());
}

void DuplicateTable::tick()
{
    // Removal comes before ageing: an entry reaches age 5 at its fifth tick, still counts as a
    // duplicate, and goes at the sixth.
    std::erase_if(m_entries, [](const Entry& entry) { return entry.age >= maximumAge; });
    for (Entry& entry : m_entries)
        ++entry.age;
}

int DuplicateTable::ageOf(const QString& text) const
{
    const qsizetype found = find(text, qHash(text));
    return found < 0 ? -1 : m_entries[size_t(found)].age;
}

qsizetype DuplicateTable::find(const QString& text, size_t hash) const
{
    // The hashes differ for nearly every other text: the texts are compared only where they
    // agree.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.hash == hash && entry.text == text;
    });
    return found == m_entries.end() ? -1 : found - m_entries.begin();
}
