// SPDX-License-Identifier: MIT
#include "forwarding/answerline.h"

#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// `bytes` without a UTF-8 sequence that a cut left incomplete at its end.
QByteArrayView withoutCutSequence(QByteArrayView bytes)
{
    // Walk back over continuation bytes to the lead byte of the last sequence.
    qsizetype lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 4 && (uchar(bytes[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return bytes;
    const uchar first = uchar(bytes[lead - 1]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    const qsizetype present = bytes.size() - (lead - 1);
    return present < length ? bytes.first(lead - 1) : bytes;
}

} // namespace

std::optional<QString> answerLine(const QByteArray& body, qint64 totalBytes)
{
    const bool complete = totalBytes == body.size();
    const QByteArrayView read = complete ? QByteArrayView(body) : withoutCutSequence(body);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(read);
    // A body that is not UTF-8 text is dropped.
    if (decoder.hasError())
        return std::nullopt;
    if (read.size() <= maxPrintedAnswerBytes && complete)
        return text;
    const QByteArrayView shown =
        withoutCutSequence(read.first(std::min(read.size(), maxPrintedAnswerBytes)));
    const QString line = QString::fromUtf8(shown);
    if (totalBytes < 0)
        return line +
               u" [answer cut: more than %1 bytes not shown]"_s.arg(body.size() - shown.size());
    // A size announced smaller than what arrived counts for no more than what arrived.
    const qint64 whole = std::max<qint64>(totalBytes, body.size());
    return line + u" [answer cut: %1 bytes not shown]"_s.arg(whole - shown.size());
}
