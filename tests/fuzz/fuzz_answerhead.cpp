// SPDX-License-Identifier: MIT
// The head of a service's answer, line by line: any bytes, any line ends, interim heads,
// folded fields, lengths and chunks, and past the size bound.
#include "fuzzcheck.h"
#include "http/answerhead.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    AnswerHead head;
    qsizetype at = 0;
    bool valid = true;
    while (at < input.size()) {
        // Lines as libcurl hands them over: each with its line end, the last perhaps without.
        const qsizetype end = input.indexOf('\n', at);
        const qsizetype next = end < 0 ? input.size() : end + 1;
        const bool wasComplete = head.complete();
        const bool taken = head.take(input.sliced(at, next - at));
        fuzzCheck(taken == head.error().isEmpty(), "take() says what error() says");
        fuzzCheck(valid || !taken, "an invalid head stays invalid");
        fuzzCheck(!wasComplete || head.complete(), "a complete head stays complete");
        valid = taken;
        at = next;
    }
    if (const std::optional<int> status = head.status())
        fuzzCheck(*status >= 100 && *status <= 999 && *status != 101, "the status is HTTP's");
    if (head.complete())
        fuzzCheck(head.status().value_or(0) >= 200 && head.error().isEmpty(),
                  "a complete head is a final answer's");
    const QByteArray length = head.header("Content-Length");
    for (const char c : length)
        fuzzCheck(c >= '0' && c <= '9', "a Content-Length kept is digits");
    return 0;
}
