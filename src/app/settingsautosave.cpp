// SPDX-License-Identifier: MIT
#include "app/settingsautosave.h"

#include <QCoreApplication>

SettingsAutosave::SettingsAutosave(std::function<void()> saveAll, QObject* parent)
    : QObject(parent), m_save(std::move(saveAll))
{
    m_gather.setSingleShot(true);
    // A coarse timer may fire a twentieth of its interval late.
    m_gather.setTimerType(Qt::PreciseTimer);
    m_gather.setInterval(gatherTime);
    connect(&m_gather, &QTimer::timeout, this, &SettingsAutosave::save);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (isWaiting())
            save();
    });
}

void SettingsAutosave::changed()
{
    // Not started again by later changes: the first one waits no longer than gatherTime.
    if (!m_gather.isActive())
        m_gather.start();
}

void SettingsAutosave::save()
{
    m_gather.stop();
    m_save();
}
