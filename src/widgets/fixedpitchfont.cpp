// SPDX-License-Identifier: MIT
#include "widgets/fixedpitchfont.h"

#include <QFontInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Finds a font that is really fixed pitch by testing what the system resolves a request to, since
// QFontInfo describes the font matched, not the one asked for. The preferred font is tried first,
// then the families in turn.
bool isFixedPitch(const QFont& font)
{
    return QFontInfo(font).fixedPitch();
}

} // namespace

QFont fixedPitchFont(const QFont& preferred)
{
    if (isFixedPitch(preferred))
        return preferred;
    QStringList families{u"DejaVu Sans Mono"_s};
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family) && !families.contains(family))
            families.append(family);
    for (const QString& family : std::as_const(families)) {
        // Starting from a copy of `preferred` keeps its size and weight. If no family passes the
        // test, `preferred` itself is returned.
        QFont font = preferred;
        font.setFamily(family);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        if (isFixedPitch(font))
            return font;
    }
    return preferred;
}
