// SPDX-License-Identifier: MIT
#include "intake/udplistener.h"

#include "intake/datagramreader.h"
#include "intake/mainawaywatch.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

UdpListener::UdpListener(QObject* parent, IntakeClock clock)
    : QObject(parent), m_reader(new DatagramReader(m_queue, std::move(clock)))
{
    m_thread.setObjectName(QStringLiteral("cidrelay-udp"));
    m_reader->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    // A queued call from the reader thread when datagrams start waiting.
    connect(m_reader, &DatagramReader::datagramsWaiting, this, &UdpListener::deliverSlice);
    // Totals come from the reader thread (queued) and from this one (at once), so a smaller one
    // may come after a larger: only a larger one is told, and a total never goes back.
    connect(m_reader, &DatagramReader::datagramsRefused, this,
            [this](quint64 total, const QString& lastSender) {
                if (total > std::exchange(m_refusedTold, std::max(m_refusedTold, total)))
                    Q_EMIT datagramsRefused(total, lastSender);
            });
    connect(m_reader, &DatagramReader::datagramsDropped, this, [this](quint64 total) {
        if (total > std::exchange(m_droppedTold, std::max(m_droppedTold, total)))
            Q_EMIT datagramsDropped(total);
    });
    m_thread.start();
}

UdpListener::~UdpListener()
{
    delete m_readable;
    m_thread.quit();
    m_thread.wait();
}

Outcome UdpListener::bind(quint16 port, int receiveBufferBytes)
{
    Outcome outcome = Outcome::success();
    QMetaObject::invokeMethod(
        m_reader, [&] { outcome = m_reader->bind(port, receiveBufferBytes); },
        Qt::BlockingQueuedConnection);
    // The kernel counts the drops of each socket from 0.
    m_droppedTold = 0;
    return outcome;
}

void UdpListener::startReceiving()
{
    if (m_reader->descriptor() < 0 || m_readable)
        return;
    m_mainAway = MainAwayWatch::create(m_reader->descriptor());
    if (m_mainAway) {
        m_readable = new QSocketNotifier(m_reader->descriptor(), QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, &UdpListener::readHere);
    }
    QMetaObject::invokeMethod(
        m_reader,
        [reader = m_reader, watched = m_mainAway ? m_mainAway->descriptor() : -1] {
            reader->startReading(watched);
        },
        Qt::BlockingQueuedConnection);
}

void UdpListener::allowSenders(const AllowedSenders& senders)
{
    // In force before this returns, so no datagram read later slips through.
    m_reader->allowSenders(senders);
}

void UdpListener::stopReceiving()
{
    delete std::exchange(m_readable, nullptr);
    if (m_thread.isRunning()) {
        // What the kernel still holds was sent before the end: it is delivered too.
        m_reader->drain();
        // What was held back by the pace of the lines is told now, or never.
        m_reader->tellUntold();
    }
    // The reader and its socket go with the thread.
    m_thread.quit();
    m_thread.wait();
    m_mainAway.reset();
    while (const std::optional<QByteArray> datagram = m_queue.take())
        Q_EMIT datagramReceived(*datagram);
}

quint16 UdpListener::localPort() const
{
    quint16 port = 0;
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(
            m_reader, [&] { port = m_reader->localPort(); }, Qt::BlockingQueuedConnection);
    return port;
}

void UdpListener::readHere()
{
    const bool nowWaiting = m_reader->drain();
    m_mainAway->mainHasRead();
    if (nowWaiting)
        deliverSlice();
}

void UdpListener::deliverSlice()
{
    const QDeadlineTimer sliceEnd(deliverySlice);
    while (!sliceEnd.hasExpired()) {
        const std::optional<QByteArray> datagram = m_queue.take();
        if (!datagram) {
            Q_EMIT sliceDelivered();
            return;
        }
        Q_EMIT datagramReceived(*datagram);
    }
    Q_EMIT sliceDelivered();
    // More may be waiting: the next slice comes after the events that are due, and after
    // those queued so far.
    QTimer::singleShot(0, this, &UdpListener::deliverSlice);
}
