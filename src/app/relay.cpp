#include "app/relay.h"

#include "calllog/dbmanager.h"

Relay::Relay(Toolkit& toolkit) : Relay(toolkit, DBManager::shared()) {}

Relay::Relay(Toolkit& toolkit, CallLog& callLog)
    : m_callLog(callLog),
      // The dispatch reads the controls at the moment a record arrives and shows the record
      // in the controller's log view.
      m_dispatcher(
          m_callLog, m_forwarder, [this] { return m_controller.dispatchRules(); },
          [this](const QString& recordText) { m_controller.appendToLog(recordText); }),
      m_controller(toolkit, {m_callLog, m_forwarder, m_dispatcher, m_dispatcher.duplicates()})
{
}
