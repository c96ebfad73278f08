// SPDX-License-Identifier: MIT
#include "common/console.h"
#include "forwarding/callforwarder.h"
#include "forwarding/forwardingurl.h"
#include "forwarding/httpdelivery.h"
#include "httprecorder.h"
#include "relayharness.h"
#include "testenvironment.h"

#include <QRegularExpression>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Drives a call from URL template to HTTP request and checks three results: what a local recorder
// received, how many requests ended, and which lines reached the console. init() renews the
// recorder, capture, options and spy for every data row, while the one forwarder lives through
// them all and needs its deadline restored. A test sets the options, forwards, waits for the
// outcome and only then reads requests or lines, because outcomes arrive through the event loop.
// Where a call must be refused, refusalsSendNothing and phoneWithXx send a marker request
// afterwards, so nothing depends on a fixed wait.
Q_DECLARE_METATYPE(ForwardedCall)

// Forwarding a call, from the template to the bytes on the wire and the line on standard
// output.
class TestForwardCall : public QObject
{
    Q_OBJECT

    CallForwarder forwarder;
    // Read by forward() at the moment of each call, so a test must set them before it forwards.
    ForwardingOptions options;
    // New for every row, so its request list starts empty and exact counts hold. Templates take
    // its address from baseUrl() at run time.
    std::unique_ptr<HttpRecorder> server;
    std::unique_ptr<ConsoleCapture> console;
    // Outcomes of the requests started by the current test.
    std::unique_ptr<QSignalSpy> finished;

    // True means the call was accepted, not delivered: a URL that cannot be used still returns
    // true and ends later in a failure line.
    bool forward(const QString& urlTemplate, const ForwardedCall& call);
    // Sends one more call and waits for the outcomes of all: `expectedRequests` in all, the
    // marker's among them.
    void forwardMarkerAndWait(int expectedRequests);
    // Waits for the single outcome, so it also serves tests that only need the answer to be
    // complete before they read the console.
    HttpRecorder::Request onlyRequest();
    // The lines of the one failed request: the authenticated failure line, or the plain one and
    // the line after it that names the call; returns the reason they give.
    QString failureReason(bool authenticated);

private Q_SLOTS:
    void init();
    void cleanup();

    void forwardingUrl_data();
    void forwardingUrl();
    void targetOnTheWire_data();
    void targetOnTheWire();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void unusableUrlsEndInTheFailureLine_data();
    void unusableUrlsEndInTheFailureLine();
    void phoneWithXx_data();
    void phoneWithXx();
    void plainRequestIsBarePost();
    void authenticatedRequest_data();
    void authenticatedRequest();
    void answerIsPrinted_data();
    void answerIsPrinted();
    void connectionRefused_data();
    void connectionRefused();
    void tlsFailureSaysWhy_data();
    void tlsFailureSaysWhy();
    void silentServerTimesOut_data();
    void silentServerTimesOut();
    void controllerForwardsWithTheControlsOfTheMoment();
};

namespace {

// Stands for the server in the shared examples. Every template and expected URL there must begin
// with it, because targetOnTheWire() swaps it for the recorder's address and cuts its length off
// the expected URL.
const QString host = u"http://host"_s;

// All other members keep their defaults, so %Phone or %Name in a template becomes empty text.
ForwardedCall lineAndTime()
{
    ForwardedCall call;
    call.line = u"01"_s;
    call.time = u"01/01 12:00 PM"_s;
    return call;
}

ForwardedCall withName(const QString& name)
{
    ForwardedCall call = lineAndTime();
    call.name = name;
    return call;
}

// The values are given by position and must follow the member order of ForwardedCall; the last one
// is the unit number. All differ, so two swapped members would show in the URL.
ForwardedCall everyValue()
{
    return {u"01"_s,  u"01/01 12:00 PM"_s, u"800-555-0199"_s, u"JANE SMITH"_s, u"I"_s,     u"S"_s,
            u"n/a"_s, u"0030"_s,           u"03"_s,           u"A"_s,          u"000001"_s};
}

} // namespace

// Qt Test runs this before every data row, not once per test function.
void TestForwardCall::init()
{
    // Qt drops this filter when a test function ends, so it has to be set again each time. The
    // pattern matches any text, which makes every Qt warning a failure.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    server = std::make_unique<HttpRecorder>();
    QVERIFY(server->isListening());
    console = std::make_unique<ConsoleCapture>();
    options = {};
    // The forwarder outlives the test, and silentServerTimesOut() leaves a deadline of 300 ms
    // behind; without this line later tests would inherit it.
    forwarder.delivery().setDeadline(HttpDelivery::defaultDeadline);
    // A new spy counts from zero, although the delivery object it watches is the same one in every
    // test.
    finished = std::make_unique<QSignalSpy>(&forwarder.delivery(), &HttpDelivery::requestFinished);
}

void TestForwardCall::cleanup()
{
    // Released in the reverse of the order in which init() made them.
    finished.reset();
    console.reset();
    server.reset();
}

bool TestForwardCall::forward(const QString& urlTemplate, const ForwardedCall& call)
{
    return forwarder.forward(urlTemplate, call, options).sent;
}

void TestForwardCall::forwardMarkerAndWait(int expectedRequests)
{
    // The empty call has no phone, so the marker is not refused even while calls with xx are being
    // ignored. A check that fails here returns from this helper only: the test is marked failed,
    // but its caller runs on.
    QVERIFY(forward(server->baseUrl() + u"/marker?m=1"_s, {}));
    // A refused call was refused at once (forward returned false); once the marker is there,
    // the requests of the calls that were sent have arrived too.
    QTRY_VERIFY(std::any_of(server->requests().cbegin(), server->requests().cend(),
                            [](const auto& request) { return request.target == "/marker?m=1"; }));
    QTRY_COMPARE(finished->count(), expectedRequests);
    // Outcomes and arrivals must both match: a call that should have been refused but went out
    // would make this one too many.
    QCOMPARE(server->requests().size(), expectedRequests);
    QVERIFY(std::any_of(server->requests().cbegin(), server->requests().cend(),
                        [](const auto& request) { return request.target == "/marker?m=1"; }));
}

HttpRecorder::Request TestForwardCall::onlyRequest()
{
    // On failure the check macros run a bare return, which does not compile in a function that
    // returns a value. The lambda gives them a void function to leave.
    [&] { QTRY_COMPARE(finished->count(), 1); }();
    [&] { QCOMPARE(server->requests().size(), 1); }();
    // value(0) yields a default request when the list is empty, so a failed check above does not
    // turn into an out-of-range access.
    return server->requests().value(0);
}

QString TestForwardCall::failureReason(bool authenticated)
{
    const QStringList lines = console->lines();
    const QString authenticatedPrefix = u"Error posting to Cloud: "_s;
    // Holds the line and time of lineAndTime(), so a test that uses this helper for a plain
    // request must forward that call.
    const QString undelivered = u"Test send on line 01 at 01/01 12:00 PM not delivered: "_s;
    if (authenticated) {
        [&] { QCOMPARE(lines.size(), 1); }();
        [&] {
            QVERIFY2(lines.value(0).startsWith(authenticatedPrefix), qPrintable(lines.value(0)));
        }();
        // What follows the prefix is the reason: "Error posting to Cloud: Connection refused"
        // gives "Connection refused".
        return lines.value(0).mid(authenticatedPrefix.size());
    }
    [&] { QCOMPARE(lines.size(), 2); }();
    [&] { QCOMPARE(lines.value(0), u"Error posting to Cloud."_s); }();
    [&] { QVERIFY2(lines.value(1).startsWith(undelivered), qPrintable(lines.value(1))); }();
    return lines.value(1).mid(undelivered.size());
}

namespace {

// Templates and calls with the URL they are forwarded to.
void addForwardedExamples()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<ForwardedCall>("call");
    QTest::addColumn<QString>("expected");

    // Only the space is encoded; slash and colon may stand in a query as they are.
    QTest::newRow("time is encoded") << host + u"/in?ln=%Line&t=%Time"_s << lineAndTime()
                                     << host + u"/in?ln=01&t=01/01%2012:00%20PM"_s;
    // Variables are replaced only after the first question mark. Before it the percent sign is
    // plain text and becomes %25.
    QTest::newRow("variable in the base stays")
        << host + u"/%Line/in?x=%Line"_s << lineAndTime() << host + u"/%25Line/in?x=01"_s;
    QTest::newRow("second question mark ends the query")
        << host + u"/in?a=%Line?b=%Name"_s << lineAndTime() << host + u"/in?a=01"_s;
    QTest::newRow("empty query") << host + u"/in?"_s << lineAndTime() << host + u"/in?"_s;
    // The template counts as text that is not yet encoded: the percent sign of %20 is itself
    // encoded, which gives %2520.
    QTest::newRow("unknown token and escape are encoded again")
        << host + u"/in?x=%Foo&y=a%20b"_s << lineAndTime() << host + u"/in?x=%25Foo&y=a%2520b"_s;
    // The ampersand from the name becomes %26, while the one written in the template still
    // separates two parameters.
    QTest::newRow("ampersand in a value stays in the value")
        << host + u"/in?n=%Name&l=%Line"_s << withName(u"Smith & Sons"_s)
        << host + u"/in?n=Smith%20%26%20Sons&l=01"_s;
    // Of these characters only &, =, + and ; are encoded, since they could be read as separators
    // or as a space. The next row shows the same four kept when the template itself contains them.
    QTest::newRow("query delimiters in a value")
        << host + u"/in?n=%Name"_s << withName(u"A&B=C+D;E!$'()*,:@/?"_s)
        << host + u"/in?n=A%26B%3DC%2BD%3BE!$'()*,:@/?"_s;
    QTest::newRow("query set of the template stays")
        << host + u"/in?q=!$&'()*+,;=:@/"_s << lineAndTime() << host + u"/in?q=!$&'()*+,;=:@/"_s;
    // The # becomes %23, so what follows it stays in the query and does not turn into a fragment,
    // which would never be sent.
    QTest::newRow("characters outside the query set")
        << host + u"/my path?x=a b#\"<>[]{}\\|^`"_s << lineAndTime()
        << host + u"/my%20path?x=a%20b%23%22%3C%3E%5B%5D%7B%7D%5C%7C%5E%60"_s;
    QTest::newRow("non-ASCII value")
        << host + u"/in?n=%Name"_s << withName(u"José"_s) << host + u"/in?n=Jos%C3%A9"_s;
    QTest::newRow("variables are case-sensitive")
        << host + u"/in?%line=%Line&p=%PHONE"_s << lineAndTime()
        << host + u"/in?%25line=01&p=%25PHONE"_s;
    QTest::newRow("empty values remove their variables")
        << host + u"/in?p=%Phone&n=%Name"_s << lineAndTime() << host + u"/in?p=&n="_s;

    // Variables are replaced one after another over the whole query, %UnitNumber before %Line and
    // %RingType after it. So u becomes %Line and then 01, while r becomes %Line too late and ends
    // as %25Line.
    ForwardedCall unitNumberNamesLine = lineAndTime();
    unitNumberNamesLine.unitNumber = u"%Line"_s;
    unitNumberNamesLine.ringType = u"%Line"_s;
    QTest::newRow("a value naming a later variable is substituted, an earlier one not")
        << host + u"/in?u=%UnitNumber&r=%RingType"_s << unitNumberNamesLine
        << host + u"/in?u=01&r=%25Line"_s;
    // u goes from %UnitNumber to %Name to A&B. The ampersand is still encoded, because text put in
    // by a value is remembered as a value in later passes.
    ForwardedCall unitNumberNamesName = withName(u"A&B"_s);
    unitNumberNamesName.unitNumber = u"%Name"_s;
    QTest::newRow("text inserted by a value stays a value in later passes")
        << host + u"/in?u=%UnitNumber"_s << unitNumberNamesName << host + u"/in?u=A%26B"_s;
    // %UnitNumber followed by "ne" turns into "%Li" plus "ne", which the later pass for %Line
    // finds and replaces with 01.
    ForwardedCall completesVariable = lineAndTime();
    completesVariable.unitNumber = u"%Li"_s;
    QTest::newRow("a value completing a variable of the template")
        << host + u"/in?x=%UnitNumberne"_s << completesVariable << host + u"/in?x=01"_s;
    // Covers all eleven variables at once, each under its own parameter name.
    QTest::newRow("every variable")
        << host + u"/in?u=%UnitNumber&l=%Line&t=%Time&p=%Phone&n=%Name&io=%IO&se=%SE&s=%Status"
                  u"&d=%Duration&rn=%RingNumber&rt=%RingType"_s
        << everyValue()
        << host + u"/in?u=000001&l=01&t=01/01%2012:00%20PM&p=800-555-0199&n=JANE%20SMITH&io=I"
                  u"&se=S&s=n/a&d=0030&rn=03&rt=A"_s;
}

} // namespace

void TestForwardCall::forwardingUrl_data()
{
    addForwardedExamples();
    // Refused: nothing to forward to.
    QTest::newRow("without a question mark") << host + u"/in"_s << lineAndTime() << QString();
    // The null QString in the last column marks a refusal; forwardingUrl() tests for null, not for
    // empty.
    QTest::newRow("empty template") << QString() << lineAndTime() << QString();
}

void TestForwardCall::forwardingUrl()
{
    QFETCH(QString, urlTemplate);
    QFETCH(ForwardedCall, call);
    QFETCH(QString, expected);

    // The leading :: is needed, because inside the class the plain name means this test slot.
    const std::optional<QUrl> url = ::forwardingUrl(urlTemplate, call, false);
    if (expected.isNull()) {
        QVERIFY(!url);
        return;
    }
    QVERIFY(url);
    // Compares the encoded bytes, as the readable form of a QUrl may show some escapes decoded and
    // hide a difference.
    QCOMPARE(url->toEncoded(), expected.toUtf8());
}

void TestForwardCall::targetOnTheWire_data()
{
    // The two refused rows are left out: they send nothing, and onlyRequest() would wait in vain.
    addForwardedExamples();
}

void TestForwardCall::targetOnTheWire()
{
    QFETCH(QString, urlTemplate);
    QFETCH(ForwardedCall, call);
    QFETCH(QString, expected);

    forward(QString(urlTemplate).replace(host, server->baseUrl()), call);
    QCOMPARE(onlyRequest().target, expected.sliced(host.size()).toUtf8());
}

void TestForwardCall::refusalsSendNothing_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<QString>("phone");

    QTest::newRow("no question mark") << u"/in"_s << u"555-0100"_s;
    QTest::newRow("empty template") << QString() << u"555-0100"_s;
    QTest::newRow("phone with xx while ignoring") << u"/in?p=%Phone"_s << u"xxxxxxxxxx"_s;
}

void TestForwardCall::refusalsSendNothing()
{
    QFETCH(QString, urlTemplate);
    QFETCH(QString, phone);

    // On for every row, though only the phone with xx depends on it; the other two are refused
    // because of their template.
    options.ignoreChannelExceeds = true;
    server->setResponse(200, "answer");
    ForwardedCall call;
    call.phone = phone;
    // An empty template must stay empty. With the server's address in front it would be a template
    // without a question mark, which is another row.
    QVERIFY(!forward(urlTemplate.isEmpty() ? QString() : server->baseUrl() + urlTemplate, call));
    forwardMarkerAndWait(1);
    // The one line is the marker's answer, so the refusal itself printed nothing.
    QCOMPARE(console->lines(), QStringList{u"answer"_s});
}

void TestForwardCall::unusableUrlsEndInTheFailureLine_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<bool>("authenticated");

    for (const bool authenticated : {false, true}) {
        const char* kind = authenticated ? "authenticated" : "plain";
        QTest::addRow("no scheme, %s", kind) << u"127.0.0.1:8080/in?l=%Line"_s << authenticated;
        QTest::addRow("space in the host, %s", kind)
            << u"http://my host:8080/in?l=%Line"_s << authenticated;
        QTest::addRow("no host, %s", kind) << u"http:///in?l=%Line"_s << authenticated;
        QTest::addRow("port not a number, %s", kind)
            << u"http://host:port/in?l=%Line"_s << authenticated;
        QTest::addRow("relative, %s", kind) << u"/in?l=%Line"_s << authenticated;
        QTest::addRow("another scheme, %s", kind) << u"ftp://host/in?l=%Line"_s << authenticated;
    }
}

void TestForwardCall::unusableUrlsEndInTheFailureLine()
{
    QFETCH(QString, urlTemplate);
    QFETCH(bool, authenticated);
    options.authenticated = authenticated;
    // These templates do have a question mark, so forward() accepts them; that the URL is of no
    // use comes out as the outcome of the request.
    QVERIFY(forward(urlTemplate, lineAndTime()));
    QTRY_COMPARE(finished->count(), 1);
    // Only the presence of a reason is checked, as its wording differs with what is wrong in the
    // URL.
    QVERIFY(!failureReason(authenticated).isEmpty());
}

void TestForwardCall::phoneWithXx_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("ignoring");
    QTest::addColumn<bool>("sent");

    // Two lower-case x side by side cause the refusal, wherever they stand in the number. The rows
    // below show that upper case, a single x and an empty number go through.
    QTest::newRow("xx, ignoring") << u"xxxxxxxxxx"_s << true << false;
    QTest::newRow("xx inside, ignoring") << u"555-xx-0100"_s << true << false;
    QTest::newRow("xx, not ignoring") << u"xxxxxxxxxx"_s << false << true;
    QTest::newRow("upper-case XX, ignoring") << u"XXXXXXXXXX"_s << true << true;
    QTest::newRow("single x, ignoring") << u"555-x-0100"_s << true << true;
    QTest::newRow("empty, ignoring") << QString() << true << true;
}

void TestForwardCall::phoneWithXx()
{
    QFETCH(QString, phone);
    QFETCH(bool, ignoring);
    QFETCH(bool, sent);

    options.ignoreChannelExceeds = ignoring;
    ForwardedCall call;
    call.phone = phone;
    QCOMPARE(forward(server->baseUrl() + u"/in?p=%Phone"_s, call), sent);
    // Two requests if the call went out, its own and the marker's; otherwise the marker's alone.
    forwardMarkerAndWait(sent ? 2 : 1);
    if (sent)
        QVERIFY(std::any_of(server->requests().cbegin(), server->requests().cend(),
                            [&](const auto& request) {
                                // Searched among all requests and not taken by position, as the
                                // marker may arrive first. An empty phone gives just "/in?p=".
                                return request.target == "/in?p=" + QUrl::toPercentEncoding(phone);
                            }));
}

void TestForwardCall::plainRequestIsBarePost()
{
    // Has to exist before the request is sent, or the signal could be missed.
    QSignalSpy received(server.get(), &HttpRecorder::requestReceived);
    forward(server->baseUrl() + u"/in?ln=%Line&t=%Time"_s, lineAndTime());
    const HttpRecorder::Request request = onlyRequest();
    QCOMPARE(received.count(), 1);
    // The signal must carry the same request that the recorder stores, down to its raw bytes.
    QCOMPARE(received.first().first().value<HttpRecorder::Request>().raw, request.raw);
    QVERIFY(request.raw.startsWith("POST /in?ln=01&t=01/01%2012:00%20PM HTTP/1.1\r\n"));
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, "/in?ln=01&t=01/01%2012:00%20PM");
    QCOMPARE(request.body, QByteArray());
    QVERIFY(!request.hasHeader("Content-Type"));
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.header("Content-Length"), "0");
    // Warnings would have failed the test (init): the client printed none.
}

void TestForwardCall::authenticatedRequest_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("token");

    QTest::newRow("user and password") << u"user"_s << u"secret"_s << "dXNlcjpzZWNyZXQ="_ba;
    // Empty credentials still give an Authorization field: Og== is a single colon in Base64.
    QTest::newRow("both empty: a lone colon") << QString() << QString() << "Og=="_ba;
    QTest::newRow("colons in the password") << u"user"_s << u"a:b:"_s << "dXNlcjphOmI6"_ba;
    // The outer spaces belong to the credentials and are not trimmed, and é and ä are encoded as
    // their UTF-8 bytes.
    QTest::newRow("spaces kept, UTF-8")
        << u" José "_s << u"pässword "_s << "IEpvc8OpIDpww6Rzc3dvcmQg"_ba;
}

void TestForwardCall::authenticatedRequest()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, token);

    options.authenticated = true;
    options.user = user;
    options.password = password;
    forward(server->baseUrl() + u"/in?ln=%Line"_s, lineAndTime());
    const HttpRecorder::Request request = onlyRequest();
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.target, "/in?ln=01");
    QCOMPARE(request.header("Authorization"), "Basic " + token);
    // Checks the table itself: each token must decode to user, colon and password.
    QCOMPARE(QByteArray::fromBase64(token), (user + u':' + password).toUtf8());
    QCOMPARE(request.header("Content-Type"), "application/json");
    // A GET without a body may leave the length out, so both forms are accepted.
    QVERIFY(!request.hasHeader("Content-Length") || request.header("Content-Length") == "0");
    QCOMPARE(request.body, QByteArray());
}

void TestForwardCall::answerIsPrinted_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("printed");

    for (const bool authenticated : {false, true}) {
        const char* const kind = authenticated ? "authenticated" : "plain";
        QTest::addRow("%s, 200", kind) << authenticated << 200 << "ok"_ba << QStringList{u"ok"_s};
        // An error status is still an answer: its body is printed and no failure line appears.
        QTest::addRow("%s, 500 with body", kind)
            << authenticated << 500 << "fail"_ba << QStringList{u"fail"_s};
        QTest::addRow("%s, 404", kind)
            << authenticated << 404 << "no such page"_ba << QStringList{u"no such page"_s};
        QTest::addRow("%s, 401 without challenge", kind)
            << authenticated << 401 << "who?"_ba << QStringList{u"who?"_s};
        // An empty body prints one empty line, so the list holds one empty string. That is not the
        // empty list of the last row, where nothing is printed.
        QTest::addRow("%s, empty body", kind)
            << authenticated << 200 << QByteArray() << QStringList{QString()};
        // The recorder of console output keeps a whole answer as one entry, line break included.
        QTest::addRow("%s, UTF-8 body over lines", kind)
            << authenticated << 200 << "Grüße\nline 2"_ba << QStringList{u"Grüße\nline 2"_s};
        // The byte e9 at the end is not complete UTF-8, and such a body prints nothing.
        QTest::addRow("%s, body not UTF-8", kind)
            << authenticated << 200 << "caf\xe9"_ba << QStringList();
    }
}

void TestForwardCall::answerIsPrinted()
{
    QFETCH(bool, authenticated);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, printed);

    options.authenticated = authenticated;
    server->setResponse(status, body);
    forward(server->baseUrl() + u"/in?ln=%Line"_s, lineAndTime());
    // Called for its waiting and its checks; the request it returns is not needed here.
    onlyRequest();
    QCOMPARE(console->lines(), printed);
}

void TestForwardCall::connectionRefused_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::newRow("plain") << false;
    QTest::newRow("authenticated") << true;
}

void TestForwardCall::connectionRefused()
{
    QFETCH(bool, authenticated);

    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    options.authenticated = authenticated;
    options.user = u"user"_s;
    options.password = u"s3cret-pw"_s;
    // arg() replaces %1 alone: it would read %L as a place marker only with a digit after it, so
    // %Line reaches the forwarder intact.
    forward(u"http://127.0.0.1:%1/in?ln=%Line"_s.arg(port), lineAndTime());
    QTRY_COMPARE(finished->count(), 1);
    // Each kind of request tells why: a refused connection is not a timeout or a TLS failure.
    QCOMPARE(failureReason(authenticated), u"Connection refused"_s);
    // The password must not show up in anything printed about the failure.
    QVERIFY(!console->lines().join(u'\n').contains(u"s3cret-pw"_s));
}

void TestForwardCall::tlsFailureSaysWhy_data()
{
    connectionRefused_data();
}

void TestForwardCall::tlsFailureSaysWhy()
{
    QFETCH(bool, authenticated);

    // An https: URL to a service that answers in plain HTTP at once: the handshake fails.
    QTcpServer plainService;
    QVERIFY(plainService.listen(QHostAddress::LocalHost, 0));
    // Writes as soon as a client connects, without reading, so the client gets plain text where it
    // expects the server's part of the handshake. The loop is there because one signal may stand
    // for several waiting connections.
    connect(&plainService, &QTcpServer::newConnection, &plainService, [&plainService] {
        while (QTcpSocket* socket = plainService.nextPendingConnection())
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    });
    options.authenticated = authenticated;
    forward(u"https://127.0.0.1:%1/in?ln=%Line"_s.arg(plainService.serverPort()), lineAndTime());
    QTRY_COMPARE(finished->count(), 1);
    const QString reason = failureReason(authenticated);
    // The exact text comes from the TLS library, so only the mention of SSL or TLS is required.
    QVERIFY2(reason.contains(u"SSL"_s) || reason.contains(u"TLS"_s), qPrintable(reason));
}

void TestForwardCall::silentServerTimesOut_data()
{
    connectionRefused_data();
}

void TestForwardCall::silentServerTimesOut()
{
    QFETCH(bool, authenticated);

    options.authenticated = authenticated;
    server->setSilent(true);
    // Must be well below the 5 seconds that QTRY_COMPARE waits by default. init() restores the
    // usual deadline.
    forwarder.delivery().setDeadline(300ms);
    forward(server->baseUrl() + u"/in?ln=%Line"_s, lineAndTime());
    QTRY_COMPARE(finished->count(), 1);
    // The request did arrive, so the timeout is one of waiting for the answer, not of connecting.
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(failureReason(authenticated), u"The request timed out."_s);
}

void TestForwardCall::controllerForwardsWithTheControlsOfTheMoment()
{
    // forwardCall reads the option controls at each call: a switch changes only later calls.
    RelayHarness harness;
    RecordingToolkit& toolkit = harness.toolkit();
    // The harness has a delivery object of its own, so the fixture's spy sees nothing of these
    // requests.
    QSignalSpy done(&harness.delivery(), &HttpDelivery::requestFinished);
    const auto forwardCall = [&](const QString& path, const QString& phone) {
        harness.controller().forwardCall(server->baseUrl() + path, u"01"_s, {}, phone, {}, {}, {},
                                         {}, {}, {}, {}, {});
    };
    // Keeps the first request unanswered while the controls are switched, to show that a request
    // under way keeps the options it began with.
    server->setDelay(200ms);
    forwardCall(u"/first?ln=%Line"_s, {});
    QTRY_COMPARE(server->requests().size(), 1); // in flight, not yet answered
    toolkit.setOn(Control::ckbUseAuth, true);
    toolkit.setText(Control::tbUserName, u"user"_s);
    toolkit.setText(Control::tbPassword, u"pw"_s);
    forwardCall(u"/second?ln=%Line"_s, {});
    toolkit.setOn(Control::rbIgnoreChannelExceeds, true);
    // Refused because the switch is on at this moment; the same phone goes out two lines later
    // with the switch off.
    forwardCall(u"/refused?p=%Phone"_s, u"xxxxxxxxxx"_s);
    toolkit.setOn(Control::rbIgnoreChannelExceeds, false);
    forwardCall(u"/third?p=%Phone"_s, u"xxxxxxxxxx"_s);
    // Four calls but three outcomes: the refused one makes no request and emits no signal.
    QTRY_COMPARE(done.count(), 3);
    const QList<HttpRecorder::Request> requests = server->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0].method, "POST");
    QVERIFY(!requests[0].hasHeader("Authorization"));
    QCOMPARE(requests[1].method, "GET");
    QCOMPARE(requests[1].header("Authorization"), "Basic " + QByteArray("user:pw").toBase64());
    QCOMPARE(requests[2].target, "/third?p=xxxxxxxxxx");
}

CIDRELAY_TEST_MAIN(TestForwardCall)
#include "tst_forwardcall.moc"
