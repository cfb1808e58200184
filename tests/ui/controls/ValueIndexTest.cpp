/*
 * Checks that indexForValue rounds to the nearest index with halves going away from zero, so 0.5
 * gives 1 and −0.5 gives −1. It returns −1 when the rounded index is outside 0..count−1, when the
 * value is not finite, or when count is 0. finiteOr replaces only non-finite values.
 */
#include "ui/controls/ValueIndex.h"

#include <gtest/gtest.h>

#include <limits>

TEST (ValueIndex, RoundsHalvesAwayAndRefusesWhatSelectsNothing)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    struct Case { float value; int count; int index; };
    const Case cases[] = {
        { 0.0f, 3, 0 }, { 0.49f, 3, 0 }, { 0.5f, 3, 1 }, { 2.0f, 3, 2 }, { 2.49f, 3, 2 },
        { 2.5f, 3, -1 }, { 3.0f, 3, -1 }, { -0.4f, 3, 0 }, { -0.5f, 3, -1 }, { -1.0f, 3, -1 },
        { 1e30f, 3, -1 }, { -1e30f, 3, -1 }, { nan, 3, -1 }, { inf, 3, -1 }, { -inf, 3, -1 }, { 0.0f, 0, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (indexForValue (c.value, c.count), c.index) << c.value << " of " << c.count;

    EXPECT_EQ (finiteOr (nan, 0.25f), 0.25f);
    EXPECT_EQ (finiteOr (-inf, 0.25f), 0.25f);
    EXPECT_EQ (finiteOr (-3.0f, 0.25f), -3.0f);
}
