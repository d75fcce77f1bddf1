#pragma once

#include <cstdint>

namespace network
{
    // Division rounding towards minus infinity, for positions on a timeline that starts
    // before 0 as well as after it.
    constexpr int64_t floorDivide (int64_t numerator, int64_t denominator) noexcept
    {
        const auto quotient = numerator / denominator;
        return quotient * denominator > numerator ? quotient - 1 : quotient;
    }

    constexpr int64_t ceilDivide (int64_t numerator, int64_t denominator) noexcept
    {
        return -floorDivide (-numerator, denominator);
    }
}
