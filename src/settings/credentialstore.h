#pragma once

#include "common/outcome.h"

#include <QString>

#include <chrono>

// One generic password entry in the platform's credential store (Secret Service on Linux,
// the login keychain on macOS), reached through QtKeychain.
//
// Each call waits for the store's answer, but no longer than `answerTimeout`, so a store that
// hangs (say, on an unlock prompt nobody answers) cannot hang start-up or shutdown. The calling
// thread handles no events while it waits: a datagram queued meanwhile is handled afterwards.
class CredentialStore
{
public:
    // Long enough for a user to answer an unlock prompt of the store.
    static constexpr std::chrono::milliseconds defaultAnswerTimeout = std::chrono::seconds(30);

    explicit CredentialStore(QString account,
                             std::chrono::milliseconds answerTimeout = defaultAnswerTimeout);

    struct ReadResult
    {
        enum class Outcome { Found, NotFound, Failed };
        Outcome outcome = Outcome::Failed;
        // The password when found.
        QString text;
        // Why the store could not be used, when failed.
        QString error;
    };
    ReadResult read() const;

    // Creates or replaces the entry.
    Outcome write(const QString& text) const;

    // The service name under which cidrelay keeps its entries.
    static QString service();

private:
    QString m_account;
    std::chrono::milliseconds m_answerTimeout;
};
