// SPDX-License-Identifier: MIT
#include "settings/credentialstore.h"

#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What a finished job reports back to the waiting caller. Shared, because after a timeout
// the job may still finish when the caller has long gone.
struct JobOutcome
{
    QSemaphore finished;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// All QtKeychain jobs run on one thread that lives as long as the process: QtKeychain queues
// its jobs on the thread that used it first, and the caller's own thread is free to block.
QObject* keychainThreadContext()
{
    static QObject* const context = [] {
        auto* thread = new QThread;
        thread->setObjectName(u"cidrelay-keyring"_s);
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

using MakeJob = std::function<QKeychain::Job*()>;

// Starts the job made by `makeJob` on the keychain thread and waits for it, at most `timeout`.
// Returns nothing when the store did not answer in time.
std::shared_ptr<JobOutcome> runJob(MakeJob makeJob, std::chrono::milliseconds timeout)
{
    auto outcome = std::make_shared<JobOutcome>();
    QMetaObject::invokeMethod(
        keychainThreadContext(),
        [outcome, makeJob = std::move(makeJob)] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* done) {
                outcome->error = done->error();
                outcome->errorString = done->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    outcome->text = read->textData();
                outcome->finished.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (!outcome->finished.tryAcquire(1, static_cast<int>(timeout.count())))
        return nullptr;
    return outcome;
}

QString reason(const JobOutcome& outcome)
{
    // Keep the reason to one line.
    QString text = outcome.errorString.simplified();
    return text.isEmpty() ? u"error %1"_s.arg(outcome.error) : text;
}

QString noAnswer(std::chrono::milliseconds timeout)
{
    return u"no answer within %1 s"_s.arg(static_cast<double>(timeout.count()) / 1000);
}

} // namespace

CredentialStore::CredentialStore(QString account) : m_account(std::move(account)) {}

QString CredentialStore::service()
{
    return u"cidrelay"_s;
}

CredentialStore::ReadResult CredentialStore::read(std::chrono::milliseconds answerTimeout) const
{
    const auto outcome = runJob(
        [account = m_account] {
            auto* job = new QKeychain::ReadPasswordJob(service());
            job->setKey(account);
            return job;
        },
        answerTimeout);
    using Read = ReadResult::Outcome;
    if (!outcome)
        return {Read::Failed, {}, noAnswer(answerTimeout)};
    if (outcome->error == QKeychain::NoError)
        return {Read::Found, outcome->text, {}};
    if (outcome->error == QKeychain::EntryNotFound)
        return {Read::NotFound, {}, {}};
    return {Read::Failed, {}, reason(*outcome)};
}

Outcome CredentialStore::write(const QString& text, std::chrono::milliseconds answerTimeout) const
{
    const auto outcome = runJob(
        [account = m_account, text] {
            auto* job = new QKeychain::WritePasswordJob(service());
            job->setKey(account);
            job->setTextData(text);
            return job;
        },
        answerTimeout);
    if (!outcome)
        return Outcome::failure(noAnswer(answerTimeout));
    if (outcome->error != QKeychain::NoError)
        return Outcome::failure(reason(*outcome));
    return Outcome::success();
}
