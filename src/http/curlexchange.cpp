// SPDX-License-Identifier: MIT
#include "http/curlexchange.h"

#include "http/curlreasons.h"
#include "http/httpclient.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Carries one HTTP request over a libcurl easy handle taken from the client. The constructor sets
// the options and start adds the exchange to the client; aboutToSend then notes that the request
// goes out, headerArrived feeds m_head and bodyArrived fills m_body for read. transferEnded or
// abort ends the exchange, whichever comes first. Listeners may abort from within a callback, so
// the callbacks check isRunning, and the two that take data return 0 to stop the transfer.
const QString statusLineInvalid = u"The answer's status line is not valid HTTP."_s;
const QString fieldInvalid = u"The answer has a malformed header field."_s;
const QString lengthInvalid = u"The answer's Content-Length is not valid."_s;

// A connection unused for this long is not used again: a service may have closed it meanwhile.
constexpr long idleConnectionSeconds = 60;

void addField(curl_slist*& fields, const QByteArray& field)
{
    // libcurl copies the text, so a temporary will do; the first append creates the list, which is
    // why the head is assigned back.
    fields = curl_slist_append(fields, field.constData());
}

} // namespace

CurlExchange::CurlExchange(HttpClient& client, const HttpRequest& request)
    : HttpExchange(&client), m_client(client), m_easy(client.takeHandle()),
      m_host(request.url.host())
{
    QUrl url = request.url;
    if (url.path().isEmpty())
        url.setPath(u"/"_s);
    m_url = url.toEncoded(QUrl::RemoveFragment | QUrl::FullyEncoded);

    bool ownContentType = false;
    for (const auto& [name, value] : request.fields) {
        addField(m_fields, name + ": " + value);
        ownContentType = ownContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    const bool get = request.method == "GET";
    // The same fields as ever after ours; none that libcurl would add of its own.
    if (!get)
        addField(m_fields, "Content-Length: 0");
    addField(m_fields, "Connection: Keep-Alive");
    addField(m_fields, QByteArray("User-Agent: ") + HttpClient::userAgent);
    // A name with nothing after the colon makes libcurl leave out the field it would add itself.
    // Content-Type is treated so only when the request brings none, or its own would be joined by
    // a contradiction.
    addField(m_fields, "Accept:");
    addField(m_fields, "Expect:");
    if (!ownContentType)
        addField(m_fields, "Content-Type:");

    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(m_easy, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // libcurl keeps the pointer and does not copy the list, so m_fields has to live until the
    // handle is given back.
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_fields);
    if (get) {
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
        // An explicit empty body keeps libcurl from asking a read callback for data. For other
        // methods, such as PUT, only the method word is replaced and the request is still handled
        // as this empty POST.
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, "");
        if (request.method != "POST")
            curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    // Redirects are followed by the delivery, which checks each one.
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXAGE_CONN, idleConnectionSeconds);
    // The headers of a proxy's CONNECT answer would otherwise reach headerArrived and be taken for
    // the head of the service's answer.
    curl_easy_setopt(m_easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The system's certificates, or those the environment names as OpenSSL reads it.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        curl_easy_setopt(m_easy, CURLOPT_CAPATH, folder);
    // libcurl writes its message here during the transfer, and reasonOf reads it, so the buffer
    // must stay in place as long as the handle uses it.
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_curlError.data());
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlExchange::headerArrived);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlExchange::bodyArrived);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &CurlExchange::aboutToSend);
    curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);
}

CurlExchange::~CurlExchange()
{
    // The transfer is taken off the client before its handle goes back, while the callbacks'
    // target still exists.
    if (m_added)
        m_client.remove(this);
    letGoOfHandle();
}

void CurlExchange::letGoOfHandle()
{
    if (!m_easy)
        return;
    // Both pointers are cleared as they are handed on, so a second call does nothing. The field
    // list is freed after the handle is given back, because the handle's options point to it.
    m_client.giveBack(std::exchange(m_easy, nullptr));
    curl_slist_free_all(std::exchange(m_fields, nullptr));
}

void CurlExchange::start()
{
    // Has no effect on an exchange already added or already ended, for example one aborted before
    // its start.
    if (!m_added && isRunning())
        m_client.add(this);
}

QByteArray CurlExchange::read(qint64 maxBytes)
{
    if (maxBytes >= m_body.size())
        return std::exchange(m_body, {});
    // With 10 bytes held and maxBytes 4, the first 4 are returned and 6 stay for the next call.
    const QByteArray first = m_body.first(maxBytes);
    m_body.remove(0, maxBytes);
    return first;
}

void CurlExchange::abort()
{
    if (!isRunning())
        return;
    if (m_added)
        m_client.remove(this);
    endWith(Ending::Aborted);
}

QByteArray CurlExchange::header(const QByteArray& name) const
{
    return m_head.header(name);
}

int CurlExchange::aboutToSend(void* exchange, char*, char*, int, int)
{
    auto* self = static_cast<CurlExchange*>(exchange);
    // Tells failures apart later: a connection that breaks before this point is a plain failure,
    // not BrokenBeforeAnswer.
    self->m_sent = true;
    if (self->isRunning())
        self->tellRequestSent();
    return CURL_PREREQFUNC_OK;
}

size_t CurlExchange::headerArrived(char* data, size_t size, size_t count, void* exchange)
{
    auto* self = static_cast<CurlExchange*>(exchange);
    const size_t bytes = size * count;
    if (!self->isRunning() || !self->takeHeadLine(QByteArrayView(data, qsizetype(bytes))))
        return 0; // ends the transfer
    return bytes;
}

size_t CurlExchange::bodyArrived(char* data, size_t size, size_t count, void* exchange)
{
    auto* self = static_cast<CurlExchange*>(exchange);
    const size_t bytes = size * count;
    if (!self->isRunning())
        return 0;
    // Stored before listeners are told, so that a read from within the notice finds these bytes.
    self->m_body.append(data, qsizetype(bytes));
    self->tellReadyRead(); // which may abort
    return self->isRunning() ? bytes : 0;
}

bool CurlExchange::takeHeadLine(QByteArrayView line)
{
    if (!m_head.take(line))
        return false;
    if (m_head.complete()) {
        setStatus(*m_head.status());
        // Known only once all fields are read, which is still before libcurl decides whether to
        // keep the connection.
        if (m_head.framingInDoubt())
            curl_easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);
    }
    return true;
}

void CurlExchange::transferEnded(CURLcode result)
{
    if (!isRunning())
        return;
    // Comes first because refusing a line makes libcurl report a write error, which would hide the
    // real reason. A connection that breaks after the complete head is an ordinary failure, since
    // an answer had begun.
    if (!m_head.error().isEmpty())
        endWith(Ending::Failed, m_head.error());
    else if (result == CURLE_OK && m_head.complete())
        endWith(Ending::Answered);
    else if (m_sent && !m_head.complete() && curlConnectionBroke(result))
        endWith(Ending::BrokenBeforeAnswer);
    else
        endWith(Ending::Failed, reasonOf(result));
}

QString CurlExchange::reasonOf(CURLcode result) const
{
    // What libcurl refused before the checks here saw it, told by the words of its message.
    const QByteArrayView curlError(m_curlError.data());
    // A line of the head longer than libcurl keeps (100 KiB) fails as if memory ran out.
    if (curlError.contains("response headers") ||
        (result == CURLE_OUT_OF_MEMORY && m_sent && !m_head.complete()))
        return u"The answer's header is longer than %1 KiB."_s.arg(AnswerHead::maxBytes / 1024);
    // CURLE_OK gets here only when the transfer ended without a complete head, because
    // transferEnded has already handled the good case. Whether a status line was read decides
    // which part is blamed.
    if (result == CURLE_OK || result == CURLE_WEIRD_SERVER_REPLY ||
        result == CURLE_UNSUPPORTED_PROTOCOL) {
        if (!m_head.statusLineRead())
            return statusLineInvalid;
        return curlError.contains("Content-Length") ? lengthInvalid : fieldInvalid;
    }
    // libcurl reports bad chunks much like a lost connection, so the message is consulted, and
    // only when the head announced chunks.
    if (curlConnectionBroke(result))
        return m_head.chunked() && curlError.contains("chunk")
                   ? u"The answer's chunked body is not valid."_s
                   : u"Connection closed"_s;
    return curlFailureReason(m_easy, result, m_host);
}
