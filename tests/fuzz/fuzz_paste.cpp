// SPDX-License-Identifier: MIT
// The supplied-URL parser on arbitrary clipboard text, with the parameter-name patterns that
// pasting uses.
#include "forwarding/pastedurl.h"
#include "fuzzcheck.h"
#include "window/forwardingfields.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The patterns and tokens of the rows that pasting fills, in table order.
struct PastedRows
{
    QStringList patterns;
    QStringList tokens;

    PastedRows()
    {
        for (const ForwardingField& field : forwardingFields) {
            if (!field.pasted)
                continue;
            patterns.append(parameterNamePattern(field));
            tokens.append(field.token.toString());
        }
    }
};

bool isParameterNameCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'-';
}

void checkPaste(const QString& text, const PastedRows& rows)
{
    const std::optional<PastedUrl> pasted = splitPastedUrl(text, rows.patterns);
    fuzzCheck(pasted.has_value() == (text.count(u'?') == 1), "exactly one \"?\" is accepted");
    if (!pasted)
        return;
    const qsizetype question = text.indexOf(u'?');
    fuzzCheck(pasted->server == text.first(question), "the server is the text before the \"?\"");
    fuzzCheck(pasted->names.size() == rows.patterns.size(), "one name per pattern");
    const QString query = text.sliced(question + 1);
    for (qsizetype i = 0; i < pasted->names.size(); ++i) {
        const QString& name = pasted->names[i];
        for (const QChar c : name)
            fuzzCheck(isParameterNameCharacter(c), "a name holds only [A-Za-z0-9_-]");
        fuzzCheck(name.isEmpty() || query.contains(name + u'=' + rows.tokens[i]),
                  "a name found stands before \"=\" and its variable's token");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const PastedRows rows;
    // Clipboard text is Unicode: the bytes read as UTF-8, and as UTF-16, which also gives
    // unpaired surrogates.
    checkPaste(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), rows);
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size / 2 * sizeof(char16_t));
    checkPaste(utf16, rows);
    return 0;
}
