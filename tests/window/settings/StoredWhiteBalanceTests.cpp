#include "window/settings/StoredWhiteBalance.h"

#include <gtest/gtest.h>

using namespace ochrella::imaging;
using namespace ochrella::window;

// The stored texts as the sliders hold them: a file from before the white
// balance, or a damaged one, reads as the neutral setting exactly.
TEST (StoredWhiteBalance, ReadsTheTextsAsTheSlidersHoldThem)
{
    struct Case { const char* what; const char* kelvin; const char* tint; double expectedKelvin, expectedTint; };
    const Case cases[] = {
        { "written before there was one", "", "", 6504.0, 3.2 },
        { "only one of the keys", "3200", "", 6504.0, 3.2 },
        { "the neutral setting",  "6504", "3.2", 6504.0, 3.2 },
        { "a picked balance",     "3180", "-2.0", 3180.0, -2.0 },
        { "kelvin to the whole",  "3180.4", "-2.04", 3180.0, -2.0 },
        { "beyond the ranges",    "900", "250", 2000.0, 100.0 },
        { "and below them",       "99999", "-250", 15000.0, -100.0 },
        { "not numbers",          "warm", "3.2", 6504.0, 3.2 },
        { "a sign alone",         "6504", "-", 6504.0, 3.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = StoredWhiteBalance::fromTexts (c.kelvin, c.tint);
        EXPECT_EQ (read.kelvin, c.expectedKelvin);
        EXPECT_EQ (read.tint, c.expectedTint);
    }

    // Bit for bit: the neutral setting read back is the identity's test.
    EXPECT_TRUE (StoredWhiteBalance::fromTexts ("6504", "3.2").isNeutral());
    EXPECT_TRUE (StoredWhiteBalance::snapped (6504.2, 3.2000000000000028).isNeutral());
}
