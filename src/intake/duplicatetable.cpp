// SPDX-License-Identifier: MIT
#include "intake/duplicatetable.h"

#include <algorithm>

bool DuplicateTable::isDuplicate(const QString& text) const
{
    return ageOf(text) >= 0;
}

void DuplicateTable::remember(const QString& text)
{
    const auto existing = std::find_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& entry) { return entry.text == text; });
    if (existing != m_entries.end()) {
        existing->age = 0;
        return;
    }
    add(text);
}

bool DuplicateTable::rememberIfNew(const QString& text)
{
    if (isDuplicate(text))
        return false;
    add(text);
    return true;
}

void DuplicateTable::add(const QString& text)
{
    m_entries.push_back({text, 0});
    if (size() > capacity)
        m_entries.erase(m_entries.begin());
}

void DuplicateTable::tick()
{
    std::erase_if(m_entries, [](const Entry& entry) { return entry.age >= maximumAge; });
    for (Entry& entry : m_entries)
        ++entry.age;
}

int DuplicateTable::ageOf(const QString& text) const
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& entry) { return entry.text == text; });
    return found == m_entries.end() ? -1 : found->age;
}
