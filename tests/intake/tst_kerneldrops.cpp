// SPDX-License-Identifier: MIT
// The datagrams the kernel dropped: counted from the socket's drop counter (here one the test
// sets) and told in at most one line a second on a driven clock. Real drops on a real socket:
// tst_udplistener.
#include "common/console.h"
#include "intake/kerneldrops.h"
#include "testenvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A drop counter the test sets; nothing while `readable` is false.
struct TestCounter
{
    quint32 value = 0;
    bool readable = true;

    KernelDrops::Counter counter()
    {
        return [this]() -> std::optional<quint32> {
            if (!readable)
                return std::nullopt;
            return value;
        };
    }
};

QString dropped(const QString& what, int total)
{
    return u"The kernel dropped %1 could be read (%2 since start): the UDP receive buffer was "
           u"full."_s.arg(what)
               .arg(total);
}

} // namespace

class TestKernelDrops : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void atMostOneLineASecond();
    void countsAcrossTheWrapOfTheCounter();
    void unreadableCounterSaysSoOnce();
    void noCounterCountsNothing();
};

void TestKernelDrops::atMostOneLineASecond()
{
    ConsoleCapture console;
    TestCounter kernel;
    kernel.value = 100; // dropped before counting began: not this relay's
    KernelDrops drops(kernel.counter());
    const LinePace::TimePoint start;
    QVERIFY(!drops.check(start));
    QCOMPARE(drops.total(), 0u);

    kernel.value = 130;
    QVERIFY(drops.check(start));
    QCOMPARE(console.lines(), QStringList{dropped(u"30 caller-ID datagrams before they"_s, 30)});
    kernel.value = 150;
    QVERIFY(drops.check(start + 500ms));
    kernel.value = 151;
    QVERIFY(drops.check(start + 900ms));
    drops.tellDue(start + 999ms);
    QCOMPARE(console.lines().size(), 1);
    QCOMPARE(drops.total(), 51u);
    QVERIFY(drops.holdsUntold());
    // Held back until a second after the last line, though no drop came since.
    drops.tellDue(start + 1s);
    QCOMPARE(console.lines().last(), dropped(u"21 caller-ID datagrams before they"_s, 51));
    QVERIFY(!drops.holdsUntold());

    kernel.value = 152;
    QVERIFY(drops.check(start + 2s));
    QCOMPARE(console.lines().last(), dropped(u"a caller-ID datagram before it"_s, 52));
    // At the end, what is held back is told whether due or not.
    kernel.value = 160;
    QVERIFY(drops.check(start + 2500ms));
    drops.tellUntold();
    QCOMPARE(console.lines().last(), dropped(u"8 caller-ID datagrams before they"_s, 60));
    QCOMPARE(console.lines().size(), 4);
    QVERIFY(!drops.check(start + 10s));
}

void TestKernelDrops::countsAcrossTheWrapOfTheCounter()
{
    ConsoleCapture console;
    TestCounter kernel;
    kernel.value = 0xfffffff0u;
    KernelDrops drops(kernel.counter());
    kernel.value = 0x10;
    QVERIFY(drops.check({}));
    QCOMPARE(drops.total(), 32u);
}

void TestKernelDrops::unreadableCounterSaysSoOnce()
{
    ConsoleCapture console;
    TestCounter kernel;
    kernel.readable = false;
    KernelDrops drops(kernel.counter());
    QCOMPARE(console.lines().size(), 1);
    QVERIFY2(console.lines().first().startsWith(
                 u"The datagrams the kernel drops cannot be counted on this system"_s),
             qPrintable(console.lines().first()));
    kernel.readable = true;
    kernel.value = 5;
    QVERIFY(!drops.check({}));
    QCOMPARE(console.lines().size(), 1);
}

void TestKernelDrops::noCounterCountsNothing()
{
    // Where the system keeps no count per socket, the counting is left out without a word.
    ConsoleCapture console;
    KernelDrops drops(KernelDrops::Counter{});
    QVERIFY(!drops.check({}));
    drops.tellUntold();
    QCOMPARE(drops.total(), 0u);
    QVERIFY(console.lines().isEmpty());
}

CIDRELAY_TEST_MAIN(TestKernelDrops)
#include "tst_kerneldrops.moc"
