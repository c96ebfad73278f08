// SPDX-License-Identifier: MIT
#pragma once

// An opaque sRGB text colour, components from 0 to 1.
struct TextColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const TextColor&, const TextColor&) = default;
};

// Control in use.
inline constexpr TextColor normalTextColor{0, 0, 0};
// Control not in use in the current mode.
inline constexpr TextColor dimmedTextColor{0.6, 0.6, 0.6};
// The generated URL matches the builder fields.
inline constexpr TextColor urlCurrentColor{87 / 255.0, 159 / 255.0, 43 / 255.0};
// A builder field was edited after the URL was built.
inline constexpr TextColor urlStaleColor{239 / 255.0, 89 / 255.0, 49 / 255.0};
