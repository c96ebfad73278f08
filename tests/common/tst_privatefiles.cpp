// SPDX-License-Identifier: MIT
// Files made private to their user, the line about files others may read, and where the state
// is kept.
#include "common/console.h"
#include "common/privatefiles.h"
#include "common/statedirectory.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdlib>

using namespace Qt::StringLiterals;

// Checks file modes and the choice of the state directory against the real file system and
// environment. The file tests create their own files under the home folder and read back modes or
// printed lines. The directory test sets two environment variables for each row, calls the
// function and puts the environment back before it compares anything.
class TestPrivateFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFilesAreTheUsersAlone();
    void readableFileIsSaidOnce();
    void stateDirectory_data();
    void stateDirectory();
};

void TestPrivateFiles::newFilesAreTheUsersAlone()
{
    // Must come before the folder and file are made, as both are to get their modes at creation.
    createFilesPrivately();
    const QString folder = QDir::home().filePath(u"made/here"_s);
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + u"/file"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Qt reports the owner's rights and the current user's rights as separate flags, so mode 600
    // shows as four of them.
    QCOMPARE(file.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masked to group and others, because the folder's owner also holds the execute right needed
    // to enter it.
    QCOMPARE(QFile(folder).permissions() & others, QFileDevice::Permissions());
}

void TestPrivateFiles::readableFileIsSaidOnce()
{
    const QString path = QDir::home().filePath(u"calls.sqlite"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ConsoleCapture console;
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Neither a file of mode 600 nor a missing file may cause a line.
    sayIfReadableByOthers(path, u"call records"_s);
    sayIfReadableByOthers(QDir::home().filePath(u"missing"_s), u"call records"_s);
    QVERIFY(console.lines().isEmpty());

    // Mode 604: one right for others is enough to bring the line.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadOther));
    sayIfReadableByOthers(path, u"call records"_s);
    QCOMPARE(console.lines(), QStringList{u"%1 holds call records and other users may read it; "
                                          u"\"chmod 600 %1\" makes it yours alone."_s.arg(path)});
    // The mode stays as the user set it.
    QVERIFY(QFile(path).permissions() & QFileDevice::ReadOther);
}

void TestPrivateFiles::stateDirectory_data()
{
    QTest::addColumn<QByteArray>("stateDirectory");
    QTest::addColumn<QByteArray>("xdgStateHome");
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath();
    // The variable may hold several paths parted by colons; the first is taken, and it wins over
    // XDG_STATE_HOME.
    QTest::newRow("systemd's") << QByteArray("/var/lib/cidrelayd:/var/lib/other")
                               << QByteArray("/ignored") << u"/var/lib/cidrelayd"_s;
    QTest::newRow("XDG") << QByteArray() << QFile::encodeName(home + u"/state"_s)
                         << home + u"/state/cidrelay"_s;
    // A relative path is passed over, giving the same default as no value at all.
    QTest::newRow("XDG relative") << QByteArray() << QByteArray("relative/state")
                                  << home + u"/.local/state/cidrelay"_s;
    QTest::newRow("none") << QByteArray() << QByteArray() << home + u"/.local/state/cidrelay"_s;
}

void TestPrivateFiles::stateDirectory()
{
    QFETCH(QByteArray, stateDirectory);
    QFETCH(QByteArray, xdgStateHome);
    QFETCH(QString, expected);
    const auto set = [](const char* name, const QByteArray& value) {
        // An empty value removes the variable, so an empty QByteArray in a row stands for "not
        // set".
        if (value.isEmpty())
            ::unsetenv(name);
        else
            ::setenv(name, value.constData(), 1);
    };
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    set("STATE_DIRECTORY", stateDirectory);
    set("XDG_STATE_HOME", xdgStateHome);
    // The leading colons reach the free function, which the local variable and the test method of
    // the same name would hide. The environment is restored before the comparison because a
    // failing QCOMPARE returns at once and would leave it changed for later rows.
    const QString directory = ::stateDirectory();
    set("STATE_DIRECTORY", {});
    set("XDG_STATE_HOME", before);
    QCOMPARE(directory, expected);
    // The test makes no folder itself, so one under the home folder must exist by the time the
    // call returns. The row with systemd's path is left out, as that path need not exist on the
    // test machine.
    if (stateDirectory.isEmpty())
        QVERIFY(QFileInfo(directory).isDir());
}

CIDRELAY_TEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
