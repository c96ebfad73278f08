// SPDX-License-Identifier: MIT
#include "calllog/calllogowner.h"

#include "calllog/calllogfolder.h"
#include "common/console.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The claim is a lock on an open folder descriptor: claim stores it in m_folder only once the lock
// is held, and closing it here lets the lock go. While m_folder is -1, nothing is claimed.
CallLogOwner::~CallLogOwner()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

Outcome CallLogOwner::claim(const QString& file)
{
    // A repeated claim keeps the first lock, whatever file it names.
    if (m_folder >= 0)
        return Outcome::success();
    if (!makeCallLogFolder(file))
        return Outcome::success(); // the call log itself says what fails
    const QString folder = QFileInfo(file).absolutePath();
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK instead of blocking
    // start-up.
    if (descriptor < 0 || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        if (error == EWOULDBLOCK)
            return Outcome::failure(
                u"Another relay writes the call log %1 (a cidrelay window or cidrelayd, perhaps of "
                u"another user); only one may, so this one ends."_s.arg(file));
        printLine(u"Cannot make sure that no other relay writes the call log %1 (%2 cannot be "
                  u"locked: %3); two relays must never use one call log."_s.arg(
                      file, folder, QString::fromLocal8Bit(std::strerror(error))));
        return Outcome::success();
    }
    m_folder = descriptor;
    return Outcome::success();
}
