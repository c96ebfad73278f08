// SPDX-License-Identifier: MIT
#include "settings/passwordsaver.h"

#include "settings/passwordstore.h"

// Hands passwords from callers to one worker thread through a single slot guarded by the mutex.
// save() fills the slot and wakes run(), which empties it, writes with the mutex released and then
// reports through a queued call. The destructor ends the loop and joins the thread, so the store
// must outlive the saver.
PasswordSaver::PasswordSaver(const PasswordStore& store, std::chrono::milliseconds answerTimeout,
                             QObject* parent)
    : QObject(parent), m_store(store), m_answerTimeout(answerTimeout), m_thread([this] { run(); })
{
}

PasswordSaver::~PasswordSaver()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PasswordSaver::save(const QString& password)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting = password;
    }
    m_wake.notify_all();
}

bool PasswordSaver::waitUntilSaved(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Both are checked: during a write the slot is already empty, so it alone would report idle
    // too early.
    return m_idle.wait_for(lock, timeout, [this] { return !m_waiting && !m_writing; });
}

std::optional<QString> PasswordSaver::lastSaved() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastSaved;
}

void PasswordSaver::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_waiting; });
        // Tests the slot rather than m_stopping, so a password still waiting at destruction is
        // written first.
        if (!m_waiting)
            return; // stopping, and nothing left to write
        const QString password = *std::exchange(m_waiting, std::nullopt);
        m_writing = true;
        lock.unlock();
        const Outcome written = m_store.write(password, m_answerTimeout);
        lock.lock();
        m_writing = false;
        if (written)
            m_lastSaved = password;
        m_idle.notify_all();
        QMetaObject::invokeMethod(
            this,
            [this, password, ok = written.ok(), error = written.error()] {
                Q_EMIT saved(password, ok, error);
            },
            Qt::QueuedConnection);
    }
}
