// SPDX-License-Identifier: MIT
// The whole path of one datagram from the network through the real RecordDispatcher: the
// decoding, both record patterns, the unit number, the duplicate table and the forwarding URL,
// built from a template with every forwarding variable. The forwarder checks the URL instead
// of sending it.
#include "calllog/calllog.h"
#include "forwarding/callforwarder.h"
#include "forwarding/forwardingurl.h"
#include "fuzzcheck.h"
#include "intake/duplicatetable.h"
#include "intake/recognition.h"
#include "intake/recorddispatcher.h"
#include "window/forwardingfields.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString templateBase = u"http://host.example:8080/cid/in"_s;

// Each variable as the value of a parameter named after its settings key, in table order.
QString allVariablesTemplate()
{
    QStringList parameters;
    for (const ForwardingField& field : forwardingFields)
        parameters.append(field.settingsKey.toString() + u'=' + field.token.toString());
    return templateBase + u'?' + parameters.join(u'&');
}

const QString urlTemplate = allVariablesTemplate();
const QUrl templateUrl(templateBase, QUrl::StrictMode);

// The text that the value of field `index` must arrive as. Substitution runs over the whole
// query one variable at a time in table order, so the token of a later variable inside this
// value is replaced by that variable's value as well.
QString expectedValue(const ForwardedCall& call, size_t index)
{
    QString text = call.*forwardingFields[index].value;
    for (size_t later = index + 1; later < forwardingFields.size(); ++later)
        text.replace(forwardingFields[later].token.toString(), call.*forwardingFields[later].value);
    return text;
}

// A value as a form decoder on the service reads it: "+" is a space, then UTF-8 percent-
// decoded. A leading byte-order mark would be a character of the value, so it is kept.
std::optional<QString> formValue(QByteArray encoded)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString value = decoder(QByteArray::fromPercentEncoding(encoded.replace('+', ' ')));
    if (decoder.hasError())
        return std::nullopt;
    return value;
}

void checkUrl(const QUrl& url, const ForwardedCall& call)
{
    fuzzCheck(url.isValid(), "the forwarding URL is valid");
    fuzzCheck(url.scheme() == templateUrl.scheme() && url.host() == templateUrl.host() &&
                  url.port() == templateUrl.port() && url.path() == templateUrl.path(),
              "the URL keeps the template's scheme, host, port and path");
    fuzzCheck(!url.hasFragment(), "the URL has no fragment");
    const QByteArray sent = url.toEncoded();
    for (const char c : sent)
        fuzzCheck(c > ' ' && c < '\x7f', "the URL holds no control, space or non-ASCII byte");

    // Services split the query at "&" and at ";", and each parameter at "=".
    const QByteArray query = sent.sliced(sent.indexOf('?') + 1);
    QList<QByteArray> parameters;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= query.size(); ++i) {
        if (i == query.size() || query[i] == '&' || query[i] == ';') {
            parameters.append(query.sliced(start, i - start));
            start = i + 1;
        }
    }
    fuzzCheck(parameters.size() == qsizetype(forwardingFields.size()),
              "every value stays within its own parameter");
    for (size_t i = 0; i < forwardingFields.size(); ++i) {
        const QByteArray& parameter = parameters[qsizetype(i)];
        const qsizetype equals = parameter.indexOf('=');
        fuzzCheck(equals >= 0 && parameter.count('=') == 1 &&
                      parameter.first(equals) == forwardingFields[i].settingsKey.toLatin1(),
                  "each parameter keeps its name and has one \"=\"");
        const std::optional<QString> value = formValue(parameter.sliced(equals + 1));
        fuzzCheck(value.has_value(), "each value is UTF-8");
        fuzzCheck(*value == expectedValue(call, i), "each value decodes to the text that went in");
    }
}

class CountingCallLog : public CallLog
{
public:
    int inserted = 0;

    bool createDatabase() override { return false; }
    void insertCall(const LoggedCall&) override { ++inserted; }
    QStringList loadLatestCalls(int) override { return {}; }
    int countCalls() override { return inserted; }
    void clearLog() override {}
};

class CheckingForwarder : public CallForwarder
{
public:
    int forwarded = 0;

    Forwarding forward(const QString& urlTemplate, const ForwardedCall& call,
                       const ForwardingOptions& options) override
    {
        ++forwarded;
        const std::optional<QUrl> url =
            forwardingUrl(urlTemplate, call, options.ignoreChannelExceeds);
        fuzzCheck(url.has_value(), "a template with \"?\" is not refused");
        checkUrl(*url, call);
        return {true, std::nullopt};
    }
};

// The relay's side of the dispatcher, with the deluxe unit and a status parameter, so that
// every record it handles is forwarded.
struct Relay
{
    CountingCallLog callLog;
    CheckingForwarder forwarder;
    QStringList shown;
    RecordDispatcher dispatcher{
        callLog, forwarder,
        [] {
            DispatchRules rules;
            rules.urlTemplate = urlTemplate;
            rules.statusParameterNamed = true;
            return rules;
        },
        [this](const QString& record, const Forwarding*) { shown.append(record); }};
    unsigned inputs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One dispatcher for the whole run, as in the relay: its duplicate table sees every input
    // and ages by one tick every few inputs, so it fills up and lets entries go.
    static Relay relay;
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));

    relay.callLog.inserted = 0;
    relay.forwarder.forwarded = 0;
    relay.shown.clear();
    relay.dispatcher.handleDatagram(datagram);
    const int handled = relay.callLog.inserted;
    fuzzCheck(handled <= 1 && relay.forwarder.forwarded == handled && relay.shown.size() == handled,
              "a handled record is logged, forwarded and shown once");
    const RecognisedDatagram recognised = recogniseDatagram(datagram);
    fuzzCheck(recognised.text.size() == datagram.size(), "every byte is one character");
    fuzzCheck(recognised.holdsRecord() == (recognised.recordStart >= 0) &&
                  recognised.text.mid(recognised.recordStart, recognised.recordText.size()) ==
                      recognised.recordText,
              "a recognised record stands in the datagram where it is said to start");
    for (const QString& record : std::as_const(relay.shown))
        fuzzCheck(!record.isEmpty() && record == recognised.recordText,
                  "the record shown is the one recognised in the datagram");

    relay.dispatcher.handleDatagram(datagram);
    fuzzCheck(relay.callLog.inserted == handled && relay.forwarder.forwarded == handled &&
                  relay.shown.size() == handled,
              "the same datagram again at once is dropped");

    fuzzCheck(relay.dispatcher.duplicates().size() <= DuplicateTable::capacity,
              "the duplicate table holds at most 31 entries");
    if (++relay.inputs % 8 == 0)
        relay.dispatcher.duplicates().tick();
    return 0;
}
