// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QFontDatabase>

// A font whose characters all take the same width, so the columns of records line up: the
// desktop's fixed-pitch font, or, where that is not fixed pitch (a platform naming a family
// that is not installed), an installed fixed-pitch family at the same size. DejaVu Sans Mono,
// which the window's package depends on, comes first among those.
QFont fixedPitchFont(const QFont& preferred = QFontDatabase::systemFont(QFontDatabase::FixedFont));
