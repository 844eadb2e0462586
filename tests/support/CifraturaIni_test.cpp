/*
 * Pins the exact results of CifraturaIni, whose output is stored in ini files. DoXor turns text
 * into bytes that depend on key and seed, and Stretch turns those bytes into printable characters;
 * Shrink and a second DoXor lead back. Stretch and Shrink are tested with fixed pairs and with
 * every byte value, and the two predicates with text they must accept or refuse.
 */
#include "support/CifraturaIni.h"

#include "platform/VqErrore.h"

#include <gtest/gtest.h>

namespace support {
namespace {

constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
constexpr int16_t kSeme = -7931;

TEST(CifraturaIni, StretchAndShrinkEncodeThreeCodesAsFourCharacters) {
    struct Case {
        std::string ansi;
        std::string stretched;
    };
    // x, y and z are 120, 121 and 122: their low six bits 56, 57 and 58, plus 59 (";"), give s, t
    // and u. The high bits are 1 each and are packed as 1*16 + 1*4 + 1 = 21, plus 59 = 80, "P".
    const Case cases[] = {
        {"xyz", "stuP"},
        {"Ok", "JfO"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CifraturaIni::Stretch(c.ansi), c.stretched) << c.ansi;
        EXPECT_EQ(CifraturaIni::Shrink(c.stretched), c.ansi) << c.stretched;
    }
    const std::string accenti = "\xE0\xE8\xEC\xF2\xF9\x80";  // àèìòù€ in Windows-1252
    EXPECT_EQ(CifraturaIni::Shrink(CifraturaIni::Stretch(accenti)), accenti);
    EXPECT_EQ(CifraturaIni::Shrink("G"), "");  // a lone pair character holds no code
}

TEST(CifraturaIni, EveryByteSurvivesStretchInPrintableCharacters) {
    std::string ogniByte;
    for (int c = 0; c < 256; ++c) ogniByte += static_cast<char>(c);
    const std::string stretched = CifraturaIni::Stretch(ogniByte);
    // One more character for each group of three, a partial one included: 256 + 86 = 342.
    EXPECT_EQ(stretched.size(), ogniByte.size() + (ogniByte.size() + 2) / 3);
    for (const char c : stretched) EXPECT_TRUE(c >= ';' && c <= 'z') << static_cast<int>(c);
    EXPECT_EQ(CifraturaIni::Shrink(stretched), ogniByte);
}

TEST(CifraturaIni, TheStoredFormIsWhatStretchGivesAndNothingLikeClearText) {
    std::string ogniByte;
    for (int c = 0; c < 256; ++c) ogniByte += static_cast<char>(c);
    for (size_t n = 0; n <= 200; ++n) {
        // The start is at most 55, so even 200 bytes end within the 256 and each part has its full
        // length n.
        const std::string parte = ogniByte.substr((n * 37) % 56, n);
        EXPECT_TRUE(CifraturaIni::FormaStretch(CifraturaIni::Stretch(parte))) << n;
    }
    struct Caso {
        const char* testo;
        const char* perche;
    };
    // In "Ab" the b stands for 98 - 59 = 39, which has some of its four low bits set, while a
    // single code uses only the two bits above them.
    const Caso rifiutati[] = {
        {"Segreta.1", "a character below \";\""},
        {"hello world", "a blank"},
        {"passw", "a length one more than a multiple of 4"},
        {"abcdef", "a last pair character with bits no group of two sets"},
        {"Ab", "a last pair character with bits no group of one sets"},
        {"{segreto}", "a character above \"z\""},
    };
    for (const Caso& caso : rifiutati) EXPECT_FALSE(CifraturaIni::FormaStretch(caso.testo)) << caso.perche;
}

TEST(CifraturaIni, DecryptedTextHasNoControlCharacters) {
    EXPECT_TRUE(CifraturaIni::TestoDecifrato("Sègreto 1!\xE0\x80"));
    EXPECT_TRUE(CifraturaIni::TestoDecifrato(""));
    using namespace std::string_literals;
    // The s suffix keeps the length, so "a\0b" is three characters rather than one.
    for (const std::string& testo : {"a\tb"s, "\x01"s, "ab\x7f"s, "a\0b"s, "riga\r\n"s}) {
        EXPECT_FALSE(CifraturaIni::TestoDecifrato(testo)) << testo;
    }
}

TEST(CifraturaIni, ShrinkOfACharacterBelowSemicolonRaisesError5) {
    try {
        // The ":" is 58, one below the lowest character Stretch writes.
        CifraturaIni::Shrink("ab:d");
        FAIL() << "no error";
    } catch (const platform::VqErrore& errore) {
        EXPECT_EQ(errore.Numero(), 5);
    }
}

TEST(CifraturaIni, DoXorRestartsAtEachCallAndUndoesItself) {
    const std::string chiaro = "password";
    const std::string cifrato = CifraturaIni::DoXor(chiaro, kChiave, kSeme);
    EXPECT_EQ(CifraturaIni::Stretch(cifrato), "XhiN\\Tto_uw");  // as existing installations store it
    EXPECT_EQ(CifraturaIni::DoXor(chiaro, kChiave, kSeme), cifrato);
    EXPECT_EQ(CifraturaIni::DoXor(cifrato, kChiave, kSeme), chiaro);
    EXPECT_EQ(CifraturaIni::DoXor("", kChiave, kSeme), "");
    // The seed and every character of the key change the stream.
    EXPECT_NE(CifraturaIni::DoXor(chiaro, kChiave, -1234), cifrato);
    // Only the last digit of the key differs.
    EXPECT_NE(CifraturaIni::DoXor(chiaro, "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A61}", kSeme), cifrato);
    EXPECT_NE(CifraturaIni::DoXor(chiaro, "", kSeme), cifrato);
}

}  // namespace
}  // namespace support
