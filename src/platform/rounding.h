#pragma once

#include <cmath>

// Rounds to the nearest whole number, halves to the even neighbour (as the
// stored-size and print-resolution arithmetic has always rounded).
[[nodiscard]] inline double roundHalfEven(double value)
{
    const double r = std::round(value); // halves away from zero
    if (std::abs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return r;
}
