/*
 * Checks conversion between UTF-8 and the current code page, mostly against fixed byte strings in
 * both directions. That page is one setting shared by every Ansi call, so the tests that don't
 * choose one count on WINDOWS-1252 being in force.
 */
#include <gtest/gtest.h>

#include "platform/Ansi.h"

namespace platform {
namespace {

TEST(Ansi, ConvertsBetweenUtf8AndWindows1252) {
    struct Case {
        std::string utf8;
        std::string ansi;
    };
    // The literal is split after \xE8 because a hex escape takes in every hex digit that follows,
    // here 123.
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

// A well-formed character without a counterpart costs one mark whatever its length; bytes that
// form no valid UTF-8 cost one each.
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
        // U+0081 is C2 81 in UTF-8, so the expected text is C2 and the same byte. Adding 0 turns
        // the byte into an int, which prints as a number and not as a character.
        EXPECT_EQ(utf8, std::string("\xC2") + byte) << "U+00" << std::hex << (static_cast<unsigned char>(*byte) + 0);
        EXPECT_EQ(Ansi::FromUtf8(utf8), byte);
    }
}

// Code pages of several bytes a character convert whole texts, both ways.
TEST(Ansi, UtfEightAndDoubleByteCodePagesConvertWholeCharacters) {
    struct Caso {
        const char* pagina;
        std::string utf8;
        std::string ansi;
    };
    const Caso casi[] = {
        {"UTF-8", "/srv/città/日本/€", "/srv/città/日本/€"},
        {"CP936", "/srv/città 中文", "/srv/citt\xA8\xA4 \xD6\xD0\xCE\xC4"},
        {"CP932", "/srv/日本", "/srv/\x93\xFA\x96\x7B"},
        {"CP932", "città", "citt?"},  // no à in the Japanese code page: one "?"
    };
    for (const Caso& caso : casi) {
        ASSERT_TRUE(Ansi::SetCodePage(caso.pagina)) << caso.pagina;
        EXPECT_EQ(Ansi::FromUtf8(caso.utf8), caso.ansi) << caso.pagina << " " << caso.utf8;
        // A question mark stands for a lost character, so such a text can't be converted back.
        if (caso.ansi.find('?') == std::string::npos) {
            EXPECT_EQ(Ansi::ToUtf8(caso.ansi), caso.utf8) << caso.pagina << " " << caso.utf8;
        }
    }
    // In CP932 the byte 93 opens a two-byte character, and here nothing follows it.
    ASSERT_TRUE(Ansi::SetCodePage("CP932"));
    EXPECT_EQ(Ansi::ToUtf8("a\x93"), "a?") << "a double-byte character cut short";
    // The page outlives the test, so it is put back for those that run later.
    ASSERT_TRUE(Ansi::SetCodePage("WINDOWS-1252"));
}

TEST(Ansi, AnUnknownCodePageIsRefused) {
    // A refusal must also leave the page in force untouched.
    EXPECT_FALSE(Ansi::SetCodePage("NO-SUCH-PAGE"));
    EXPECT_EQ(Ansi::CodePage(), "WINDOWS-1252");
}

}  // namespace
}  // namespace platform
