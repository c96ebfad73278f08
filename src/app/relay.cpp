#include "app/relay.h"

#include "calllog/dbmanager.h"
#include "intake/udplistener.h"

Relay::Relay(Toolkit& toolkit) : Relay(toolkit, DBManager::shared()) {}

Relay::Relay(Toolkit& toolkit, DBManager& database)
    : m_callLog(database),
      // The dispatch reads the controls at the moment a record arrives and shows the record
      // in the controller's log view.
      m_dispatcher(
          m_callLog, m_forwarder, [this] { return m_controller.dispatchRules(); },
          [this](const QString& recordText) {
              m_controller.appendToLog(recordText);
              m_status.recordReceived(recordText);
          }),
      m_controller(toolkit,
                   {m_callLog, m_forwarder, m_dispatcher, m_dispatcher.duplicates(), m_status})
{
    QObject::connect(
        &m_forwarder.delivery(), &HttpDelivery::delivered, &m_status,
        [this](bool answered, int httpStatus, qint64 milliseconds, const QString& failure) {
            m_status.delivered(
                {answered, httpStatus, std::chrono::milliseconds(milliseconds), failure});
        });
    // Reported on the writer's thread; the status belongs to this one.
    m_callLog.setFailureReport([this](const QString& failure) {
        QMetaObject::invokeMethod(
            &m_status, [this, failure] { m_status.callLogFailed(failure); }, Qt::QueuedConnection);
    });
}

void Relay::finish(std::chrono::milliseconds grace)
{
    if (UdpListener* socket = m_controller._socket)
        socket->stopReceiving();
    m_forwarder.delivery().finish(grace);
    m_callLog.finish();
}
