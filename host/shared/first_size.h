#pragma once

// The rule both hosts size their first window by, in whatever units the caller gives.

#include <algorithm>

struct FirstSize {
    int width;
    int height;
};

// `wanted`, shrunk where the window, placed at (`x`, `y`), would reach past the right or the
// bottom edge of the available area (`right` and `bottom` lie just outside it); never below 1 x 1.
constexpr FirstSize fitFirstSize(int x, int y, FirstSize wanted, int right, int bottom)
{
    return {std::max(1, std::min(wanted.width, right - x)), std::max(1, std::min(wanted.height, bottom - y))};
}
