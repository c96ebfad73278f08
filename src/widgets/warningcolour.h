// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPalette>

// The colour of a warning in the status area: a dark red on a light background, a light red
// on a dark one, so that it stays readable in either palette.
QColor warningColour(const QPalette& palette);
// The same on `background`, such as that of a list.
QColor warningColourOn(const QColor& background);

// The contrast ratio of two colours as accessibility guidelines define it, from 1 to 21.
double contrastRatio(const QColor& first, const QColor& second);
