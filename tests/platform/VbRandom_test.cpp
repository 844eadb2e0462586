#include "platform/VbRandom.h"

#include <gtest/gtest.h>

namespace {

using platform::VbRandom;

// Answers of the real run-time, to seven significant digits.
TEST(VbRandom, NextFromTheStartStateGivesTheRunTimeSequence) {
    VbRandom rnd;
    for (const double expected : {0.7055475, 0.533424, 0.5795186, 0.2895625, 0.301948}) {
        EXPECT_NEAR(rnd.Next(), expected, 5e-7);
    }
}

TEST(VbRandom, DrawWithMinusOneRestartsTheSequence) {
    VbRandom rnd;
    rnd.Next();  // the restart must not depend on where the sequence was
    EXPECT_EQ(rnd.Draw(-1.0f), 0.2240070104598999f);
    EXPECT_NEAR(rnd.Next(), 0.0358458, 5e-8);
}

TEST(VbRandom, DrawWithZeroRepeatsAndPositiveSteps) {
    VbRandom rnd;
    const float first = rnd.Next();
    EXPECT_EQ(rnd.Draw(0.0f), first);
    EXPECT_EQ(rnd.Draw(-0.0f), first);  // negative zero is zero, not a restart
    VbRandom twin;
    twin.Next();
    EXPECT_EQ(rnd.Draw(5.0f), twin.Next());
}

TEST(VbRandom, MixFoldsTheHighWordAndKeepsTheOuterBytes) {
    VbRandom rnd;
    rnd.Draw(-1.0f);
    const uint32_t before = rnd.State();
    // 0.5 is 0x3FE00000'00000000: h = 0x3FE00000.
    rnd.Mix(0.5);
    const uint32_t h = 0x3FE00000u;
    const uint32_t expected = (((h & 0xFFFFu) << 8) ^ ((h >> 8) & 0xFFFF00u)) | (before & 0xFFu);
    EXPECT_EQ(rnd.State(), expected);
    EXPECT_LT(rnd.State(), 1u << 24);
}

}  // namespace
