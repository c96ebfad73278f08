// SPDX-License-Identifier: MIT
#pragma once

#include <curl/curl.h>

#include <QString>

// Whether `result` says that the connection ended under a request: nothing or too little of
// the answer came.
bool curlConnectionBroke(CURLcode result);

// The short reason printed for a request of `easy` to `host` that failed with `result`, in the
// words the relay has always used where it had them ("Connection refused", "Host … not found",
// "SSL handshake failed: …"); never libcurl's own long texts.
QString curlFailureReason(CURL* easy, CURLcode result, const QString& host);
