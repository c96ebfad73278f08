// SPDX-License-Identifier: MIT
#include "http/curlreasons.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// What the certificate check found, as OpenSSL numbers it (X509_V_ERR_…).
QString certificateProblem(CURL* easy)
{
    // CURLINFO_SSL_VERIFYRESULT is written through a pointer to long, so a narrower variable here
    // would be overrun.
    long verified = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verified);
    switch (verified) {
    case 0: // the chain was trusted: the name is what did not match
        return u"The host name did not match any of the valid hosts for this certificate"_s;
    case 2:
    case 20:
        return u"The issuer certificate of a locally looked up certificate could not be found"_s;
    case 9:
        return u"The certificate is not yet valid"_s;
    case 10:
        return u"The certificate has expired"_s;
    case 18:
        return u"The certificate is self-signed, and untrusted"_s;
    case 19:
        return u"The root certificate of the certificate chain is self-signed, and untrusted"_s;
    case 21:
        return u"No certificates could be verified"_s;
    default:
        return u"The certificate could not be verified"_s;
    }
}

QString connectFailure(CURL* easy)
{
    // The errno of the failed connect, as libcurl kept it. It stays 0 when there is none to
    // report, which ends in the general text below.
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
    switch (error) {
    case ECONNREFUSED:
        return u"Connection refused"_s;
    case ENETUNREACH:
        return u"Network unreachable"_s;
    case EHOSTUNREACH:
        return u"Host unreachable"_s;
    case ETIMEDOUT:
        return u"Connection timed out"_s;
    default:
        return u"Could not connect to the service"_s;
    }
}

} // namespace

bool curlConnectionBroke(CURLcode result)
{
    // Failures from the time after a connection was made: no byte came, reading or sending broke
    // off, or the body stopped short of its announced length. A refused connection or a timeout is
    // not among them.
    return result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR ||
           result == CURLE_SEND_ERROR || result == CURLE_PARTIAL_FILE;
}

QString curlFailureReason(CURL* easy, CURLcode result, const QString& host)
{
    // Two of the cases ask `easy` about its last transfer, so this must run before the handle is
    // reset or given to another request.
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"Host %1 not found"_s.arg(host);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return u"Proxy host not found"_s;
    case CURLE_COULDNT_CONNECT:
        return connectFailure(easy);
    case CURLE_PEER_FAILED_VERIFICATION:
        // The detail comes from the verify result: 10, for example, gives "SSL handshake failed:
        // The certificate has expired".
        return u"SSL handshake failed: "_s + certificateProblem(easy);
    case CURLE_SSL_CONNECT_ERROR:
        return u"SSL handshake failed"_s;
    case CURLE_SSL_CACERT_BADFILE:
        return u"SSL handshake failed: the trusted certificates could not be read"_s;
    case CURLE_OPERATION_TIMEDOUT:
        return u"The request timed out."_s;
    case CURLE_OUT_OF_MEMORY:
        return u"Out of memory"_s;
    default:
        // libcurl's name of the error: a few words, never the details of its error buffer.
        return QString::fromLatin1(curl_easy_strerror(result));
    }
}
