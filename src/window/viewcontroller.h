#pragma once

#include "intake/duplicatetable.h"
#include "window/controlref.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class UdpListener;
class HttpDelivery;

// The hub of the application: it refers to every control of the window, holds the record
// patterns, the settings keys, the UDP socket and the duplicate table, and receives every
// event. Its operations are defined in the folder of the subsystem they belong to.
class ViewController : public QObject
{
    Q_OBJECT

public:
    explicit ViewController(Toolkit& toolkit, QObject* parent = nullptr);
    ~ViewController() override;

    Toolkit& toolkit() const { return m_toolkit; }

private:
    Toolkit& m_toolkit;

public:
    // The controls, named as in the window layout.
#define CIDRELAY_CONTROL_REF(name) ControlRef name{m_toolkit, Control::name};
    CIDRELAY_CONTROLS(CIDRELAY_CONTROL_REF)
#undef CIDRELAY_CONTROL_REF

    // Record patterns of the caller-ID unit.
    const QString callRecordPattern = QStringLiteral(
        R"((\d\d) ([IO]) ([ES]) (\d{4}) ([GB]) (.)(\d) (\d\d/\d\d \d\d:\d\d [AP]M) (.{8,15})(.*))");
    const QString detailedPattern =
        QStringLiteral(R"((\d\d) ([NFR]) {13}(\d\d/\d\d \d\d:\d\d:\d\d))");

    // Settings keys.
    const QString sDataSuppliedUrl = QStringLiteral("supplied_url");
    const QString sDataUsingSuppliedUrl = QStringLiteral("using_supplied_url");
    const QString sDataUsingDeluxeUnit = QStringLiteral("using_deluxe_unit");
    const QString sDataServer = QStringLiteral("server");
    const QString sDataApp = QStringLiteral("app");
    const QString sDataCustomerNumber = QStringLiteral("cust_num");
    const QString sDataParamUnitNumber = QStringLiteral("param_unit_number");
    const QString sDataParamLine = QStringLiteral("param_line");
    const QString sDataParamTime = QStringLiteral("param_time");
    const QString sDataParamPhone = QStringLiteral("param_phone");
    const QString sDataParamName = QStringLiteral("param_name");
    const QString sDataParamIO = QStringLiteral("param_io");
    const QString sDataParamSE = QStringLiteral("param_se");
    const QString sDataParamStatus = QStringLiteral("param_status");
    const QString sDataParamDuration = QStringLiteral("param_duration");
    const QString sDataParamRingNumber = QStringLiteral("param_ring_number");
    const QString sDataParamRingType = QStringLiteral("param_ring_type");
    const QString sDataUsingAuth = QStringLiteral("using_auth");
    const QString sDataUsername = QStringLiteral("username");
    const QString sDataPassword = QStringLiteral("password");
    const QString sDataGenUrl = QStringLiteral("generated_url");

    // Patterns that find the parameter name carrying each forwarding variable in a pasted URL.
    const QString linePattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%Line)");
    const QString timePattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%Time)");
    const QString phonePattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%Phone)");
    const QString namePattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%Name)");
    const QString ioPattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%IO)");
    const QString sePattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%SE)");
    const QString statusPattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%Status)");
    const QString durationPattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%Duration)");
    const QString ringNumberPattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%RingNumber)");
    const QString ringTypePattern = QStringLiteral("([&]?([A-Za-z0-9_-]+)=%RingType)");

    // The UDP socket, made by the first start of the listener; a child of the controller.
    UdpListener* _socket = nullptr;
    // The UDP port the listener binds (tests use a free port of their own).
    quint16 listenPort = 3520;

    // Texts handled in the last few seconds, for duplicate suppression.
    DuplicateTable previousReceived;

    // Call intake (src/intake).
    UdpListener* makeSocket();
    void startListening();
    void handleDatagram(const QByteArray& bytes);
    bool isDuplicate(const QString& text) const
    {
        return previousReceived.isDuplicate(text);
    }
    void remember(const QString& text)
    {
        previousReceived.remember(text);
    }

    // Call forwarding (src/forwarding).
    void forwardCall(const QString& urlTemplate, const QString& line, const QString& time,
                     const QString& phone, const QString& name, const QString& io,
                     const QString& se, const QString& status, const QString& duration,
                     const QString& ringNumber, const QString& ringType, const QString& unitNumber);
    // Sends the forwarding requests; made on first use, a child of the controller.
    HttpDelivery& httpDelivery();
    HttpDelivery* _httpDelivery = nullptr;

    // Call log view (src/calllog).
    void appendToLog(const QString& text);
    void fillLogFromDatabase();

    // Settings (src/settings).
    bool loadSettings();
    void saveSettings();

    // Control state rules (src/window).
    void applyUrlSource(bool supplied);
    void applyUnitType(bool deluxe);

public:
    // Timer actions.
    void dups_timer_tick()
    {
        previousReceived.tick();
    }
    void resetTestedLable();

    // Button and control actions.
    void btnPaste_click();
    void btnApplyCustNumber();
    void btnGenerate_Click();
    void btnCopyBuiltURL_Click();
    void btnTestSuppliedUrl_Click();
    void btnTestBuiltUrl_Click();
    void btnClearLog_click();
    void rbPastedUrl_click();
    void rbCustomURL_click();
    void rbBasicUnit_click();
    void rbDeluxeUnit_click();
    void cbApp_change();

    // Events of the controls the controller listens to.
    void controlTextDidChange(Control field);
    void tabViewDidSelectTabViewItem(Control item);

    // Window life cycle (src/app).
    void viewDidLoad();
    void viewDidDisappear();
};
