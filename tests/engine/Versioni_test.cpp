/*
 * Checks how version texts turn into the extended form of four padded groups and the short dotted
 * form. Text that does not fit gives an empty string, not an error.
 */
#include <gtest/gtest.h>

#include "engine/Versioni.h"

namespace engine::Versioni {
namespace {

TEST(Versioni, ProductVersionsInBothShapes) {
    struct Case {
        const char* installer;
        const char* estesa;
        const char* semplice;
    };
    const Case cases[] = {
        {"2.1.15", "0002.0001.0000.0015", "2.1.15"},
        {"2.1.15.99", "0002.0001.0000.0015", "2.1.15"},   // only the first three fields count
        {"10000.07.3", "10000.0007.0000.0003", "10000.7.3"},
        {" 2 . 01 .0015", "0002.0001.0000.0015", "2.1.15"},  // blanks and leading zeros vanish
        {"2.1", "", ""},
        {"", "", ""},
        {"2.x.15", "", ""},
        {"2..15", "", ""},
        {"2.1.99999999999", "", ""},  // beyond 32 bits
    };
    for (const auto& c : cases) {
        // The flag chooses the form. The extended one puts the third field in the last group and
        // 0000 before it, so 15 from 2.1.15 ends up as 0000.0015. A field wider than four digits
        // is kept whole, as 10000 shows.
        EXPECT_EQ(VersioneProdotto(c.installer, true), c.estesa) << c.installer;
        EXPECT_EQ(VersioneProdotto(c.installer, false), c.semplice) << c.installer;
    }
}

TEST(Versioni, FileVersionsNeedFourFields) {
    EXPECT_EQ(VersioneFileEstesa("1.0.0.123"), "0001.0000.0000.0123");
    EXPECT_EQ(VersioneFileEstesa("1.0.0"), "");
    EXPECT_EQ(VersioneFileEstesa("1.0.0.a"), "");
}

TEST(Versioni, TheShortFormTakesGroupsOneTwoAndFour) {
    // Group three is skipped, which reverses the extended product form.
    EXPECT_EQ(VersioneBreve("0002.0001.0000.0015"), "2.1.15");
    EXPECT_EQ(VersioneBreve("0002.0001.0000.0005"), "2.1.5");
    EXPECT_EQ(VersioneBreve("0002.0001"), "");
}

}  // namespace
}  // namespace engine::Versioni
