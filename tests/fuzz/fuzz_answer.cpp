// SPDX-License-Identifier: MIT
// The handling of a service's answer body into the printed line: UTF-8 or not, complete or
// cut, with its size known, unknown or announced wrongly, and past the printed limit.
#include "forwarding/answerline.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Length of the well-formed UTF-8 sequence at `i` (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF); 0 when there is none.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes[k]) : 0u; };
    const auto within = [](unsigned byte, unsigned low, unsigned high) {
        return byte >= low && byte <= high;
    };
    const unsigned b0 = at(i), b1 = at(i + 1), b2 = at(i + 2), b3 = at(i + 3);
    if (b0 < 0x80)
        return 1;
    if (within(b0, 0xC2, 0xDF))
        return within(b1, 0x80, 0xBF) ? 2 : 0;
    if (within(b0, 0xE0, 0xEF)) {
        const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
        return within(b1, low, high) && within(b2, 0x80, 0xBF) ? 3 : 0;
    }
    if (within(b0, 0xF0, 0xF4)) {
        const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
        return within(b1, low, high) && within(b2, 0x80, 0xBF) && within(b3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// How many bytes from the start are whole well-formed UTF-8 characters.
qsizetype wellFormedPrefix(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, i);
        if (length == 0 || i + length > bytes.size())
            break;
        i += length;
    }
    return i;
}

// Whether `tail` is the start of a well-formed character whose other bytes are missing.
bool isCutCharacter(QByteArrayView tail)
{
    if (tail.isEmpty() || tail.size() > 3)
        return false;
    // The lowest byte each lead allows second: E0 and F0 exclude the overlong forms.
    for (const char second : {'\x80', '\x90', '\xA0'}) {
        QByteArray completed = tail.toByteArray();
        if (completed.size() == 1)
            completed += second;
        completed += QByteArray(4, '\x80');
        const qsizetype length = sequenceLength(completed, 0);
        if (length > tail.size())
            return true;
    }
    return false;
}

const QByteArray byteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// The text a complete, well-formed body prints as: its characters, without a leading
// byte-order mark, which marks the encoding and is not part of the text.
QString printedText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes.startsWith(byteOrderMark) ? bytes.sliced(3) : bytes);
}

// `wellFormed` is wellFormedPrefix(body).
void checkLine(const QByteArray& body, qint64 totalBytes, qsizetype wellFormed)
{
    const std::optional<QString> line = answerLine(body, totalBytes);
    const bool complete = totalBytes == body.size();
    if (complete) {
        fuzzCheck(line.has_value() == (wellFormed == body.size()),
                  "a whole body prints a line exactly when it is UTF-8");
        if (line && body.size() <= maxPrintedAnswerBytes) {
            fuzzCheck(*line == printedText(body), "a short UTF-8 body prints whole");
            return;
        }
    } else {
        // Reading stopped, perhaps inside a character.
        const QByteArrayView tail = QByteArrayView(body).sliced(wellFormed);
        if (tail.isEmpty() || isCutCharacter(tail))
            fuzzCheck(line.has_value(), "a cut UTF-8 body prints a line");
        if (line)
            fuzzCheck(tail.size() <= 3, "a cut body with bytes that are not UTF-8 prints nothing");
    }
    if (!line)
        return;

    static const QRegularExpression note(
        u"^(.*) \\[answer cut: (more than )?(\\d+) bytes not shown\\]\\z"_s,
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = note.match(*line);
    fuzzCheck(match.hasMatch(), "a line of a long or cut body ends in the cut note");
    const QByteArray printed = match.captured(1).toUtf8();
    fuzzCheck(printed.size() <= maxPrintedAnswerBytes, "at most 64 KiB of the body is printed");
    const qsizetype mark = body.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    const qsizetype shown = mark + printed.size();
    fuzzCheck(shown <= body.size() && body.first(shown).sliced(mark) == printed,
              "the printed part is the body's start");
    const qsizetype available = std::min<qsizetype>(wellFormed, maxPrintedAnswerBytes);
    fuzzCheck(shown > available - 4, "the printed part stops less than a character short");
    fuzzCheck(match.hasCaptured(2) == (totalBytes < 0), "\"more than\" when the size is unknown");
    const qint64 whole = totalBytes < 0 ? body.size() : std::max<qint64>(totalBytes, body.size());
    fuzzCheck(match.captured(3) == QString::number(whole - shown),
              "the note counts the bytes not shown");
}

// `bytes` of well-formed UTF-8 text of characters of two to four bytes, ending in ASCII.
QByteArray fillerText(qsizetype bytes)
{
    const QByteArray characters = QByteArrayLiteral("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x9E");
    const QByteArray filler = characters.repeated(bytes / characters.size());
    return filler + QByteArray(bytes - filler.size(), 'a');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype wellFormed = wellFormedPrefix(body);
    checkLine(body, body.size(), wellFormed);
    checkLine(body, -1, wellFormed);
    checkLine(body, body.size() + 1000, wellFormed);
    checkLine(body, body.size() / 2, wellFormed);
    // Behind text up to two bytes short of the printed limit, so that the limit falls inside
    // the input, at whatever place in a character its first bytes put it.
    static const QByteArray filler = fillerText(maxPrintedAnswerBytes - 2);
    const QByteArray longBody = filler + body;
    checkLine(longBody, longBody.size(), filler.size() + wellFormed);
    checkLine(longBody, -1, filler.size() + wellFormed);
    return 0;
}
