// SPDX-License-Identifier: MIT
#include "app/showwindowrequests.h"

#include "common/console.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray showRequest = "show\n";
const QByteArray shownAnswer = "shown\n";

} // namespace

// Both sides work out the name on their own, so they meet only when they pass the lock file's path
// in the same spelling.
QString ShowWindowRequests::serverName(const QString& lockFileName)
{
    // Sixteen hex digits keep the name short however long the path is; the path of a local socket
    // may have only about a hundred bytes.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(lockFileName), QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    // The user's runtime folder is theirs alone; without one, the name carries the user id
    // and the socket is made accessible to its user only.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(u"cidrelay-%1.socket"_s.arg(hash));
    return u"cidrelay-%1-%2"_s.arg(::getuid()).arg(hash);
}

ShowWindowRequests::ShowWindowRequests(const QString& lockFileName,
                                       std::function<void()> showWindow, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_showWindow(std::move(showWindow))
{
    const QString name = serverName(lockFileName);
    // Whoever holds the lock owns the name: a socket left by a copy that died goes.
    QLocalServer::removeServer(name);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Failing to listen is not fatal: the application goes on, and isListening() tells the caller.
    if (!m_server->listen(name)) {
        printLine(u"A second start of cidrelay cannot reach this one (%1): it will say that "
                  u"cidrelay runs instead of showing this window."_s.arg(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &ShowWindowRequests::answer);
}

bool ShowWindowRequests::isListening() const
{
    return m_server->isListening();
}

void ShowWindowRequests::close()
{
    m_server->close();
}

void ShowWindowRequests::answer()
{
    // One newConnection signal can stand for several waiting connections, so all of them are
    // taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces, such as "sho" and then "w\n"; the rest brings
            // another readyRead.
            if (!socket->canReadLine()) {
                // Nothing but a request line is expected; a peer that sends more is dropped.
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            if (socket->readLine(64) == showRequest) {
                printLine(u"A second start of cidrelay asked for this window: it is shown."_s);
                // Shown before the answer is written, so the asking side reads "shown" only after
                // the call has returned.
                m_showWindow();
                socket->write(shownAnswer);
                socket->flush();
            }
            // Reached for an unknown line too: that peer is disconnected without an answer. Bytes
            // still to be written go out before the socket closes.
            socket->disconnectFromServer();
        });
    }
}

RunningCopy askRunningCopyToShow(const QString& lockFileName, std::chrono::milliseconds timeout)
{
    // The waitFor functions work without a running event loop, so this can be called before the
    // application's loop starts.
    QLocalSocket socket;
    socket.connectToServer(ShowWindowRequests::serverName(lockFileName));
    // One deadline covers connecting and answering together: of 2000 ms, a connection that takes
    // 300 leaves 1700 for the answer.
    QDeadlineTimer deadline(timeout);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return RunningCopy::NotThere;
    socket.write(showRequest);
    socket.flush();
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 64 && !deadline.hasExpired()) {
        // Waits only when nothing is there to read. A failed wait means that time ran out or the
        // peer closed, and what has arrived so far is judged below.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        answer += socket.readAll();
    }
    // Only the complete line counts; a partial or different answer is Silent, just like none.
    return answer == shownAnswer ? RunningCopy::Shown : RunningCopy::Silent;
}
