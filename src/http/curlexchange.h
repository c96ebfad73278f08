// SPDX-License-Identifier: MIT
#pragma once

#include "http/answerhead.h"
#include "http/httpexchange.h"
#include "http/httprequest.h"

#include <curl/curl.h>

#include <array>

class HttpClient;

// One request of HttpClient on a libcurl easy handle. The answer's head is checked line by line
// as it arrives (see AnswerHead), and one that is not valid ends the exchange with its reason;
// libcurl reads the body however it is framed.
class CurlExchange : public HttpExchange
{
    Q_OBJECT

public:
    CurlExchange(HttpClient& client, const HttpRequest& request);
    ~CurlExchange() override;

    void start() override;
    QByteArray read(qint64 maxBytes) override;
    void abort() override;
    QByteArray header(const QByteArray& name) const override;

private:
    friend class HttpClient;

    static size_t headerArrived(char* data, size_t size, size_t count, void* exchange);
    static size_t bodyArrived(char* data, size_t size, size_t count, void* exchange);
    static int aboutToSend(void* exchange, char*, char*, int, int);
    // Takes one line of the answer's head; false, with the reason kept, when it is not valid.
    bool takeHeadLine(QByteArrayView line);
    // libcurl has ended the transfer with `result`.
    void transferEnded(CURLcode result);
    // Gives the handle back to the client, once libcurl has let go of it.
    void letGoOfHandle();
    QString reasonOf(CURLcode result) const;

    HttpClient& m_client;
    CURL* m_easy;
    curl_slist* m_fields = nullptr;
    QByteArray m_url;
    QString m_host;
    std::array<char, CURL_ERROR_SIZE> m_curlError{};
    // Handed to libcurl, and not yet taken back.
    bool m_added = false;
    // Handed back to the client: its handle goes once libcurl has let go of it.
    bool m_released = false;
    bool m_sent = false;
    AnswerHead m_head;
    QByteArray m_body;
};
