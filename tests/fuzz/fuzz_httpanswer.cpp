// SPDX-License-Identifier: MIT
// The reading of a service's HTTP answer as it arrives: however the bytes are split, the
// outcome is the same, the body is never more than what arrived, and what is not HTTP ends
// as an invalid answer with its reason.
#include "forwarding/httpanswerparser.h"
#include "fuzzcheck.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

struct Outcome
{
    HttpAnswerParser::State state;
    int status;
    QByteArray body;
    bool keepsAlive;
    QString error;
    qsizetype taken;

    bool operator==(const Outcome&) const = default;
};

Outcome read(QByteArrayView answer, qsizetype piece)
{
    HttpAnswerParser parser;
    QByteArray body;
    qsizetype taken = 0;
    for (qsizetype at = 0; at < answer.size(); at += piece)
        taken += parser.feed(answer.sliced(at, std::min(piece, answer.size() - at)), body);
    parser.closed();
    // Where reading stopped in an invalid answer depends on where its fault was seen.
    if (parser.state() == HttpAnswerParser::State::Invalid)
        taken = -1;
    return {parser.state(), parser.status(), body, parser.keepsAlive(), parser.error(), taken};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView answer(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome whole = read(answer, std::max<qsizetype>(answer.size(), 1));
    fuzzCheck(whole.body.size() <= answer.size(), "the body is no longer than what arrived");
    fuzzCheck(whole.taken <= answer.size(), "no more is taken than was given");
    fuzzCheck(whole.status == 0 || (whole.status >= 100 && whole.status <= 999),
              "a status has three digits");
    fuzzCheck((whole.state == HttpAnswerParser::State::Invalid) == !whole.error.isEmpty(),
              "an invalid answer, and only one, has its reason");
    fuzzCheck(whole.taken == answer.size() || whole.taken < 0 ||
                  whole.state == HttpAnswerParser::State::Complete ||
                  whole.state == HttpAnswerParser::State::Invalid,
              "bytes are left only after the answer's end");
    const qsizetype piece = answer.isEmpty() ? 1 : 1 + uchar(answer[0]) % 13;
    fuzzCheck(read(answer, 1) == whole, "bytes one by one read as the whole");
    fuzzCheck(read(answer, piece) == whole, "bytes in pieces read as the whole");
    return 0;
}
