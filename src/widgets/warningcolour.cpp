// SPDX-License-Identifier: MIT
#include "widgets/warningcolour.h"

#include <algorithm>
#include <cmath>

namespace {

// Chooses between two fixed reds by measuring which contrasts more with a background. A palette is
// first reduced to its Window colour, then warningColourOn compares two contrastRatio results,
// each built from the relative luminance of both colours.
double relativeLuminance(const QColor& colour)
{
    const auto linear = [](float component) {
        return component <= 0.03928 ? component / 12.92
                                    : std::pow((component + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor warningColour(const QPalette& palette)
{
    return warningColourOn(palette.color(QPalette::Window));
}

QColor warningColourOn(const QColor& background)
{
    const QColor onLight(0xb3, 0x26, 0x1e);
    const QColor onDark(0xff, 0x8a, 0x80);
    // On white the dark red wins with about 6.5 against 2.3; on black the light red wins. A tie
    // goes to the dark red.
    return contrastRatio(onLight, background) >= contrastRatio(onDark, background) ? onLight
                                                                                   : onDark;
}
