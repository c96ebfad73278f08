// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <vector>

// Texts handled in the last few seconds. Each entry ages by one per purge tick and goes after
// its fifth; at most `capacity` entries are kept, the oldest making way for a new one.
class DuplicateTable
{
public:
    static constexpr qsizetype capacity = 31;
    static constexpr int maximumAge = 5;

    bool isDuplicate(const QString& text) const;
    // Enters `text` with age 0; when the table was full, the oldest entry goes.
    void remember(const QString& text);
    // Enters `text` as remember() does unless it is there already; whether it was not.
    bool rememberIfNew(const QString& text);
    // One ageing pass: entries of maximumAge or more go, every other one grows older by one.
    void tick();

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    // Age of the entry for `text`, -1 when there is none.
    int ageOf(const QString& text) const;

private:
    struct Entry
    {
        QString text;
        // Of `text`, compared first.
        size_t hash = 0;
        int age = 0;
    };

    // Enters `text`, which is not there, with its hash and age 0.
    void add(const QString& text, size_t hash);
    // The place of the entry for `text`, whose hash is `hash`; -1 when there is none.
    qsizetype find(const QString& text, size_t hash) const;

    // In insertion order, so the capacity rule always removes the oldest text.
    std::vector<Entry> m_entries;
};
