// SPDX-License-Identifier: MIT
// One relay per call log: the claim on its folder, whichever path leads there.
#include "calllog/calllogowner.h"
#include "common/console.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks that a call log's folder can be claimed by one CallLogOwner at a time, for as long as
// that owner lives. Each test gets a fresh temporary folder from init() and builds its paths with
// callLog(). Two owners in the same process stand for two relays, and the outcome of the second
// claim is what the tests look at.
class TestCallLogOwner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondClaimFails();
    void claimReachesTheFolderByAnyPath();
    void claimEndsWithItsOwner();
    void otherFoldersAreOthersCallLogs();
    void missingFolderIsMade();

private:
    // Only makes the path; neither the folder nor the file is created.
    QString callLog(const QString& folder) const
    {
        return m_folder->filePath(folder + u"/database.sqlite"_s);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

// Assigning a new folder deletes that of the test before, so no claim or file carries over.
void TestCallLogOwner::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_folder->path()).mkdir(u"Documents"_s));
}

void TestCallLogOwner::secondClaimFails()
{
    ConsoleCapture console;
    CallLogOwner first;
    QVERIFY(first.claim(callLog(u"Documents"_s)).ok());
    CallLogOwner second;
    const Outcome claimed = second.claim(callLog(u"Documents"_s));
    QVERIFY(!claimed.ok());
    QCOMPARE(claimed.error(),
             u"Another relay writes the call log %1 (a cidrelay window or cidrelayd, perhaps of "
             u"another user); only one may, so this one ends."_s.arg(callLog(u"Documents"_s)));
    // The refusal is returned to the caller, not printed, and a folder that exists already is not
    // announced.
    QCOMPARE(console.lines(), QStringList());
}

void TestCallLogOwner::claimReachesTheFolderByAnyPath()
{
    // Another user's home whose Documents folder is this one.
    QVERIFY(QDir(m_folder->path()).mkdir(u"other"_s));
    // other/Documents becomes a link to Documents: the two path texts differ, yet the second claim
    // must fail because the folder is the same.
    QVERIFY(
        QFile::link(m_folder->filePath(u"Documents"_s), m_folder->filePath(u"other/Documents"_s)));
    CallLogOwner first;
    QVERIFY(first.claim(callLog(u"Documents"_s)).ok());
    CallLogOwner second;
    QVERIFY(!second.claim(callLog(u"other/Documents"_s)).ok());
}

void TestCallLogOwner::claimEndsWithItsOwner()
{
    {
        CallLogOwner first;
        QVERIFY(first.claim(callLog(u"Documents"_s)).ok());
        // Whatever becomes of the file itself.
        QFile file(callLog(u"Documents"_s));
        // Creates and removes the database file while it is claimed; the claim must not hang on
        // that file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::remove(callLog(u"Documents"_s)));
        CallLogOwner second;
        QVERIFY(!second.claim(callLog(u"Documents"_s)).ok());
    }
    // The first owner ended with the block above, and nothing else gave the claim back.
    CallLogOwner later;
    QVERIFY(later.claim(callLog(u"Documents"_s)).ok());
}

void TestCallLogOwner::otherFoldersAreOthersCallLogs()
{
    QVERIFY(QDir(m_folder->path()).mkdir(u"Elsewhere"_s));
    CallLogOwner first;
    QVERIFY(first.claim(callLog(u"Documents"_s)).ok());
    CallLogOwner second;
    QVERIFY(second.claim(callLog(u"Elsewhere"_s)).ok());
}

void TestCallLogOwner::missingFolderIsMade()
{
    ConsoleCapture console;
    CallLogOwner owner;
    // Both home and home/Documents are missing, so two levels are made but only one line names the
    // result.
    QVERIFY(owner.claim(callLog(u"home/Documents"_s)).ok());
    QCOMPARE(console.lines(), QStringList{u"Created the folder %1 for the call log."_s.arg(
                                  m_folder->filePath(u"home/Documents"_s))});
    CallLogOwner second;
    // A folder made by the claim is held like one that existed before.
    QVERIFY(!second.claim(callLog(u"home/Documents"_s)).ok());
}

CIDRELAY_TEST_MAIN(TestCallLogOwner)
#include "tst_calllogowner.moc"
