// SPDX-License-Identifier: MIT
#pragma once

#include "settings/passwordstore.h"

#include <QString>

#include <chrono>

// One generic password entry in the platform's credential store (Secret Service on Linux,
// the login keychain on macOS), reached through QtKeychain.
//
// A store that hangs (say, on an unlock prompt nobody answers) cannot hang start-up or
// shutdown: each call gives up after its answer timeout. The calling thread handles no events
// while it waits: a datagram queued meanwhile is handled afterwards.
class CredentialStore : public PasswordStore
{
public:
    // Long enough for a user to answer an unlock prompt of the store.
    static constexpr std::chrono::milliseconds defaultAnswerTimeout = std::chrono::seconds(30);

    explicit CredentialStore(QString account);

    ReadResult read(std::chrono::milliseconds answerTimeout = defaultAnswerTimeout) const override;
    Outcome write(const QString& text,
                  std::chrono::milliseconds answerTimeout = defaultAnswerTimeout) const override;

    // The service name under which cidrelay keeps its entries.
    static QString service();

private:
    QString m_account;
};
