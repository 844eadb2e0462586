/*
 * Checks the conversion between UTF-16 and UTF-8 against tables of literal pairs. Well-formed text
 * is run through both directions, while broken text is run only from its broken side, since U+FFFD
 * no longer tells which input it replaced. Each failure prints the row's label.
 */
#include "platform/Utf16.h"

#include <gtest/gtest.h>

namespace {

using platform::Utf16::FromUtf8;
using platform::Utf16::ToUtf8;

struct Pair {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

// Well-formed text converts both ways unchanged.
TEST(Utf16, WellFormedTextRoundTrips) {
    const Pair cases[] = {
        {"empty", u"", ""},
        {"ASCII", u"Web update", "Web update"},
        {"accented letter", u"pi\u00f9 tardi", "pi\xc3\xb9 tardi"},
        {"three-byte form", u"\u20ac 5", "\xe2\x82\xac 5"},
        {"last BMP character", u"\uffff", "\xef\xbf\xbf"},
        {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"highest code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.what;
        EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << c.what;
    }
}

// A high surrogate counts only with a low one right after it. In D83D D83D DE00 the first unit
// stands alone and gives EF BF BD, then the second pairs with DE00 as U+1F600, so a failed pair
// must not consume the unit that follows.
TEST(Utf16, BrokenSurrogatesBecomeReplacementCharacters) {
    const Pair cases[] = {
        {"lone high at the end", u"a\xD83D", "a\xef\xbf\xbd"},
        {"lone low", u"\xDE00x", "\xef\xbf\xbdx"},
        {"high followed by a letter", u"\xD83Dx", "\xef\xbf\xbdx"},
        {"low before high", u"\xDE00\xD83D", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"two highs then a low", u"\xD83D\xD83D\xDE00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.what;
}

// Each maximal ill-formed subsequence gives one U+FFFD, and decoding resumes right after it.
TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
    // E2 82 starts a valid sequence, so cutting it gives one U+FFFD; E0 cannot be followed by 80,
    // so E0 80 AF gives three.
    const Pair cases[] = {
        {"stray continuation byte", u"a\uFFFDb",
         "a\x80"
         "b"},
        {"bytes never used", u"\uFFFD\uFFFD", "\xfe\xff"},
        {"overlong two-byte form", u"\uFFFD\uFFFD", "\xc0\xaf"},
        {"overlong three-byte form", u"\uFFFD\uFFFD\uFFFD", "\xe0\x80\xaf"},
        {"encoded surrogate", u"\uFFFD\uFFFD\uFFFD", "\xed\xa0\x80"},
        {"above U+10FFFF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xf4\x90\x80\x80"},
        {"sequence cut by a letter", u"\uFFFDx", "\xe2\x82x"},
        {"sequence cut by the end", u"ok\uFFFD", "ok\xf0\x9f\x98"},
        {"lead byte then a new lead", u"\uFFFD\u00f9", "\xc3\xc3\xb9"},
    };
    for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << c.what;
}

}  // namespace
