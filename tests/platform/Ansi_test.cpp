#include <gtest/gtest.h>

#include "platform/Ansi.h"

namespace platform {
namespace {

TEST(Ansi, ConvertsBetweenUtf8AndWindows1252) {
    struct Case {
        std::string utf8;
        std::string ansi;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"più", "pi\xF9"},
        {"Segretoè123", "Segreto\xE8" "123"},
        {"€", "\x80"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ansi::FromUtf8(c.utf8), c.ansi) << c.utf8;
        EXPECT_EQ(Ansi::ToUtf8(c.ansi), c.utf8) << c.utf8;
    }
}

TEST(Ansi, UnmappableCharactersBecomeOneQuestionMarkEach) {
    EXPECT_EQ(Ansi::FromUtf8("a\xE2\x9C\x93" "b"), "a?b");        // a check mark
    EXPECT_EQ(Ansi::FromUtf8("\xF0\x9F\x98\x80"), "?");            // an emoji
    EXPECT_EQ(Ansi::FromUtf8("x\xFFy"), "x?y");                    // not UTF-8 at all
    EXPECT_EQ(Ansi::FromUtf8("\xC0\xAF"), "??");                   // an overlong form, byte by byte
    EXPECT_EQ(Ansi::FromUtf8("\xED\xA0\x80"), "???");              // an encoded surrogate
    EXPECT_EQ(Ansi::FromUtf8("\xE2\x82" "x"), "??x");              // a sequence cut short
    EXPECT_EQ(Ansi::FromUtf8("\xC2\x80"), "?");                   // U+0080: 80 is the euro sign
}

TEST(Ansi, BytesTheCodePageLeavesUndefinedStandForTheirC1ControlsBothWays) {
    for (const char* byte : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"}) {
        const std::string utf8 = Ansi::ToUtf8(byte);
        EXPECT_EQ(utf8, std::string("\xC2") + byte) << "U+00" << std::hex << (static_cast<unsigned char>(*byte) + 0);
        EXPECT_EQ(Ansi::FromUtf8(utf8), byte);
    }
}

TEST(Ansi, AnUnknownCodePageIsRefused) {
    EXPECT_FALSE(Ansi::SetCodePage("NO-SUCH-PAGE"));
    EXPECT_EQ(Ansi::CodePage(), "WINDOWS-1252");
}

}  // namespace
}  // namespace platform
