// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

// Points HOME and the XDG folders at a fresh temporary folder and selects the offscreen
// platform, so a test never touches the user's real files, settings or display. The session
// bus, and with it the credential store, is only reachable inside the private session of
// scripts/with-test-keyring (CIDRELAY_TEST_KEYRING set).
class TestEnvironment
{
public:
    TestEnvironment();
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

// Test entry point: the environment is isolated before any Qt object exists.
#define CIDRELAY_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        TestEnvironment environment;                                                               \
        QCoreApplication app(argc, argv);                                                          \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
