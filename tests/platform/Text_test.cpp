/*
 * Pins down the text helpers with tables of cases: UTF-8 decoding, ASCII case folding, trimming
 * and port parsing. The functions are called with plain values and no shared state, so the tests
 * can run in any order. DecodeUtf8 handles one character at an offset, while CodePoints and
 * IsValidUtf8 judge a whole text and must agree with each other. Each loop adds the case to its
 * failure message, as one test covers many inputs.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Text, DecodeUtf8ReadsEveryWellFormedLength) {
    struct Case {
        const char* what;
        std::string text;
        size_t at;
        size_t length;
        char32_t codePoint;
    };
    // The cases sit on the edges where the encoded length changes and around the surrogate gap.
    // For "pi\xc3\xb9" at offset 2, the lead byte gives 3 and the next gives 0x39, so the result
    // is 3 * 64 + 0x39 = 0xF9 in two bytes.
    const Case cases[] = {
        {"ASCII", "a", 0, 1, U'a'},
        {"NUL", std::string("\0", 1), 0, 1, 0},
        {"smallest two-byte form", "\xc2\x80", 0, 2, 0x80},
        {"accented letter", "pi\xc3\xb9", 2, 2, 0xF9},
        {"smallest three-byte form", "\xe0\xa0\x80", 0, 3, 0x800},
        {"euro sign", "\xe2\x82\xac 5", 0, 3, 0x20AC},
        {"last before the surrogates", "\xed\x9f\xbf", 0, 3, 0xD7FF},
        {"first after the surrogates", "\xee\x80\x80", 0, 3, 0xE000},
        {"smallest four-byte form", "\xf0\x90\x80\x80", 0, 4, 0x10000},
        {"emoji", "x\xf0\x9f\x98\x80", 1, 4, 0x1F600},
        {"highest code point", "\xf4\x8f\xbf\xbf", 0, 4, 0x10FFFF},
    };
    for (const Case& c : cases) {
        const Text::Utf8Char decoded = Text::DecodeUtf8(c.text, c.at);
        EXPECT_TRUE(decoded.valid) << c.what;
        EXPECT_EQ(decoded.length, c.length) << c.what;
        EXPECT_EQ(decoded.codePoint, c.codePoint) << c.what;
    }
}

// An invalid character takes the longest start of a well-formed sequence, so that a caller
// that resumes after it meets the next byte that could begin a character.
TEST(Text, DecodeUtf8RefusesWhatIsNotWellFormed) {
    struct Case {
        const char* what;
        std::string text;
        size_t length;
    };
    // The length shows how far the bytes could still have begun a character. E2 82 starts the euro
    // sign, so a letter after it gives 2. E0 must be followed by A0 to BF, so E0 80 fails at once
    // and gives 1. The last literal is split because "\x9fa" would be read as one longer hex
    // escape.
    const Case cases[] = {
        {"stray continuation byte", "\x80z", 1},
        {"overlong two-byte form", "\xc0\xaf", 1},
        {"lead byte C1", "\xc1\xbf", 1},
        {"overlong three-byte form", "\xe0\x80\xaf", 1},
        {"overlong four-byte form", "\xf0\x8f\xbf\xbf", 1},
        {"encoded high surrogate", "\xed\xa0\x80", 1},
        {"encoded low surrogate", "\xed\xbf\xbf", 1},
        {"above U+10FFFF", "\xf4\x90\x80\x80", 1},
        {"lead byte F5", "\xf5\x80\x80\x80", 1},
        {"byte FF", "\xff", 1},
        {"two-byte sequence cut by the end", "\xc3", 1},
        {"two-byte sequence cut by a new lead", "\xc3\xc3\xb9", 1},
        {"three-byte sequence cut by a letter", "\xe2\x82x", 2},
        {"four-byte sequence cut by the end", "\xf0\x9f\x98", 3},
        {"four-byte sequence cut by ASCII", "\xf0\x9f" "a", 2},
    };
    for (const Case& c : cases) {
        const Text::Utf8Char decoded = Text::DecodeUtf8(c.text, 0);
        EXPECT_FALSE(decoded.valid) << c.what;
        EXPECT_EQ(decoded.length, c.length) << c.what;
        // A refused sequence still yields a code point, the replacement character U+FFFD, so
        // callers must look at valid to tell it from a real U+FFFD in the text.
        EXPECT_EQ(decoded.codePoint, 0xFFFDu) << c.what;
    }
}

TEST(Text, WholeTextIsValidOnlyWhenEveryCharacterIs) {
    struct Case {
        std::string text;
        // No value means invalid text. An empty text is valid and gives an empty string, which is
        // a different result.
        std::optional<std::u32string> codePoints;
    };
    const Case cases[] = {
        {"", U""},
        {"Vequor", U"Vequor"},
        {"Citt\xc3\xa0 \xe2\x82\xac\xf0\x9f\x98\x80", U"Citt\u00e0 \u20ac\U0001F600"},
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
        {"Citt\xe0", std::nullopt},  // Windows-1252, not UTF-8
        {"ok\xed\xa0\x80", std::nullopt},
        {"cut\xe2\x82", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::CodePoints(c.text), c.codePoints) << c.text;
        EXPECT_EQ(Text::IsValidUtf8(c.text), c.codePoints.has_value()) << c.text;
    }
}

TEST(Text, EqualsAsciiNoCaseFoldsOnlyAsciiLetters) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The pairs of unequal length guard against comparing only the shared prefix. È and è end in
    // 0x88 and 0xA8, which differ just by the bit that separates ASCII cases, so folding by that
    // bit alone would wrongly match them.
    const Case cases[] = {
        {"", "", true},
        {"ProxyHost", "PROXYHOST", true},
        {"{6f2a0b1c-0000-4000-8000-000000000001}", "{6F2A0B1C-0000-4000-8000-000000000001}", true},
        {"pm", "PM", true},
        {"AM", "A", false},
        {"A", "AM", false},
        {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
        {"[", "{", false},
        {"\xc3\x88", "\xc3\xa8", false},  // È and è: UTF-8 letters never fold
        {"caff\xc3\xa8", "CAFF\xc3\xa8", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::EqualsAsciiNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(Text::EqualsAsciiNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
        // Lowering folds the same letters, and only them.
        EXPECT_EQ(Text::LowerAscii(c.a) == Text::LowerAscii(c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_EQ(Text::LowerAscii("AbC-\xc3\x88@[Z"), "abc-\xc3\x88@[z");
}

TEST(Text, TrimRemovesBlanksAndTabsAtBothEndsOnly) {
    struct Case {
        std::string text;
        // A set of single characters, not a sequence: " \t\r\n" strips any mix of the four from
        // either end.
        std::string_view characters;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", Text::kBlanks, ""},
        {" \t ", Text::kBlanks, ""},
        {"  a b\t", Text::kBlanks, "a b"},
        {"\tvalue", Text::kBlanks, "value"},
        {"kept\r", Text::kBlanks, "kept\r"},  // only blanks and tabs unless told otherwise
        {"\fkept\v", Text::kBlanks, "\fkept\v"},
        {std::string(" \0 ", 3), Text::kBlanks, std::string("\0", 1)},
        {" x\r\n", " \t\r\n", "x"},
        {"--a-b--", "-", "a-b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::Trim(c.text, c.characters), c.trimmed) << "'" << c.text << "'";
    EXPECT_EQ(Text::Trim(" default\t"), "default");
}

TEST(Text, ParsePortTakesOnlyAWholeNumberFrom1To65535) {
    struct Case {
        const char* text;
        std::optional<int32_t> port;
    };
    // Leading zeros are accepted, so "0080" is 80, but a sign is not, even in "-0". 65536 is the
    // first value past the range, and 99999999999 would not fit in 32 bits, so overflow must be
    // refused rather than wrapped.
    const Case cases[] = {
        {"8080", 8080},
        {"1", 1},
        {"65535", 65535},
        {"0080", 80},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"99999999999", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"+80", std::nullopt},
        {"80.5", std::nullopt},
        {"8080x", std::nullopt},
        {"1e3", std::nullopt},
        {"0x50", std::nullopt},
        {" 80", std::nullopt},  // blanks are the caller's to trim
        {"80 ", std::nullopt},
        {"8 0", std::nullopt},
        {"\xd9\xa8", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const Case& c : cases) EXPECT_EQ(Text::ParsePort(c.text), c.port) << "'" << c.text << "'";
    EXPECT_EQ(Text::ParsePort(Text::Trim(" \t8080 ")), 8080);
}

}  // namespace
}  // namespace platform
