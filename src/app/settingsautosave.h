// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Saves the settings soon after they change, so that an end without a close (a power cut, a
// killed process) keeps them: the changes made within gatherTime of the first one not yet saved
// are written together, in one write of the whole set. While the user keeps typing, each
// change is still on the disk at most gatherTime after it was made. A change still waiting when
// the application quits is saved then.
class SettingsAutosave : public QObject
{
public:
    static constexpr std::chrono::milliseconds gatherTime{1000};

    // `saveAll` writes the whole set.
    explicit SettingsAutosave(std::function<void()> saveAll, QObject* parent = nullptr);

    // A setting changed.
    void changed();
    // The whole set was just saved another way: nothing waits.
    void savedElsewhere() { m_gather.stop(); }

    // Whether a change waits to be saved, and how long until it is.
    bool isWaiting() const { return m_gather.isActive(); }
    std::chrono::milliseconds timeLeft() const { return m_gather.remainingTimeAsDuration(); }

private:
    void save();

    std::function<void()> m_save;
    QTimer m_gather;
};
