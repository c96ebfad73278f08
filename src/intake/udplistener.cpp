#include "intake/udplistener.h"

#include "intake/datagramreader.h"

UdpListener::UdpListener(QObject* parent) : QObject(parent), m_reader(new DatagramReader)
{
    m_thread.setObjectName(QStringLiteral("udp-reader"));
    m_reader->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    // Crosses from the reader thread to this object's thread as a queued call per datagram;
    // queued calls are delivered in the order they were made.
    connect(m_reader, &DatagramReader::datagramRead, this, &UdpListener::datagramReceived);
    m_thread.start();
}

UdpListener::~UdpListener()
{
    m_thread.quit();
    m_thread.wait();
}

Outcome UdpListener::bind(quint16 port, int receiveBufferBytes)
{
    Outcome outcome = Outcome::success();
    QMetaObject::invokeMethod(
        m_reader, [&] { outcome = m_reader->bind(port, receiveBufferBytes); },
        Qt::BlockingQueuedConnection);
    return outcome;
}

void UdpListener::startReceiving()
{
    QMetaObject::invokeMethod(m_reader, &DatagramReader::startReading, Qt::QueuedConnection);
}

quint16 UdpListener::localPort() const
{
    quint16 port = 0;
    QMetaObject::invokeMethod(
        m_reader, [&] { port = m_reader->localPort(); }, Qt::BlockingQueuedConnection);
    return port;
}
