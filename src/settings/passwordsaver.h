// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class PasswordStore;

// Writes the password to its store on a thread of its own, so a store that takes its time
// (an unlock prompt, a slow session bus) never holds up the event loop. Writes run one at a
// time; of those asked for meanwhile, only the latest is written.
class PasswordSaver : public QObject
{
    Q_OBJECT

public:
    PasswordSaver(const PasswordStore& store, std::chrono::milliseconds answerTimeout,
                  QObject* parent = nullptr);
    // Lets the write under way finish (the store's answer timeout bounds it) and stops.
    ~PasswordSaver() override;

    void save(const QString& password);
    // Waits up to `timeout` for the writes asked for so far; true when none is left.
    bool waitUntilSaved(std::chrono::milliseconds timeout);
    // The password of the last write that succeeded; nothing before the first.
    std::optional<QString> lastSaved() const;

Q_SIGNALS:
    // On the thread that made the saver, after each write.
    void saved(const QString& password, bool ok, const QString& error);

private:
    void run();

    const PasswordStore& m_store;
    const std::chrono::milliseconds m_answerTimeout;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<QString> m_waiting;
    std::optional<QString> m_lastSaved;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;
};
