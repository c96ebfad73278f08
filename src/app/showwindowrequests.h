// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;

// How a second start reaches the copy that runs: over a local socket of the user's, it asks
// that copy to show its window, and the copy answers once it has. The socket's name goes with
// the lock file of the one copy, so each user (and each settings folder) has its own.
class ShowWindowRequests : public QObject
{
    Q_OBJECT

public:
    ShowWindowRequests(const QString& lockFileName, std::function<void()> showWindow,
                       QObject* parent = nullptr);

    bool isListening() const;
    // Answers no more: the application is ending.
    void close();

    static QString serverName(const QString& lockFileName);

private:
    void answer();

    QLocalServer* m_server;
    std::function<void()> m_showWindow;
};

// What became of asking the copy that holds the lock to show its window.
enum class RunningCopy {
    Shown,    // it answered: its window is in front
    Silent,   // it took the request but did not answer in time
    NotThere, // nothing listens: that copy is still starting or already ending
};
RunningCopy askRunningCopyToShow(const QString& lockFileName, std::chrono::milliseconds timeout);
