#include "support/VqFileIni.h"

#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/VqErrore.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <filesystem>
#include <cstdlib>
#include <random>

extern char** environ;

namespace {

using support::VqData;
using support::VqFileIni;
using fixtures::ReadFile;
using fixtures::WriteFile;

constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";

VqData Data(int anno, int mese, int giorno, int ora = 0, int minuto = 0, int secondo = 0) {
    return VqData::DaParti({anno, mese, giorno, ora, minuto, secondo});
}

class VqFileIniTest : public ::testing::Test {
protected:
    VqFileIniTest() { ini.KeyString(kChiave); }

    // The stored text as the file holds it.
    std::string Raw(const std::string& key) const { return plain.ReadIniString(file, "S", key, "<none>", 1000); }

    fixtures::TempDir dir;
    std::string file = dir.File("test.ini");
    VqFileIni ini;
    VqFileIni plain;  // no key
};

// ---- Encryption ----

TEST_F(VqFileIniTest, EncryptsAsExistingInstallationsDo) {
    struct Case {
        const char* value;
        const char* stored;
    };
    const Case cases[] = {
        {"password", "XhiN\\Tto_uw"},
        {"a", "GK"},
        {"Segreto\xC3\xA8" "123", "yduN[F]otqNp;No"},  // the è is one ANSI code
    };
    for (const Case& c : cases) {
        ini.WriteIniEncrypted(file, "S", "K", c.value);
        EXPECT_EQ(Raw("K"), c.stored) << c.value;
        EXPECT_EQ(ini.ReadIniEncrypted(file, "S", "K"), c.value);
    }
}

TEST_F(VqFileIniTest, StretchAndShrinkEncodeThreeCodesAsFourCharacters) {
    EXPECT_EQ(ini.Stretch("xyz"), "stuP");
    EXPECT_EQ(ini.Stretch("Ok"), "JfO");
    EXPECT_EQ(ini.Stretch(""), "");
    EXPECT_EQ(ini.Shrink("stuP"), "xyz");
    EXPECT_EQ(ini.Shrink("JfO"), "Ok");
    EXPECT_EQ(ini.Shrink(ini.Stretch("àèìòù€")), "àèìòù€");
    EXPECT_EQ(ini.Shrink("G"), "");  // a lone pair character holds no code
}

TEST_F(VqFileIniTest, ShrinkOfACharacterBelowSemicolonRaisesError5) {
    try {
        ini.Shrink("ab:d");
        FAIL() << "no error";
    } catch (const platform::VqErrore& errore) {
        EXPECT_EQ(errore.Numero(), 5);
    }
    // Hand-edited stored text reaches the reader as the same error.
    plain.WriteIniString(file, "S", "K", "hand typed");
    EXPECT_THROW(ini.ReadIniEncrypted(file, "S", "K"), platform::VqErrore);
}

// Any value of up to 189 ANSI characters survives the round trip with the usual 255 buffer;
// the stored form has n + floor((n + 2) / 3) characters between ";" and "z".
TEST_F(VqFileIniTest, EncryptedValuesComeBackForAnyTextUpTo189Characters) {
    std::mt19937 random(20240601);
    std::vector<unsigned char> codes;
    for (int c = 1; c < 256; ++c) {
        const std::string ansi(1, static_cast<char>(c));
        if (platform::Ansi::FromUtf8(platform::Ansi::ToUtf8(ansi)) == ansi) {
            codes.push_back(static_cast<unsigned char>(c));
        }
    }
    const auto randomKey = [&] {
        static const char hex[] = "0123456789ABCDEF";
        std::string key = "{";
        for (const int group : {8, 4, 4, 4, 12}) {
            if (key.size() > 1) key += '-';
            for (int i = 0; i < group; ++i) key += hex[random() % 16];
        }
        return key + "}";
    };
    for (int round = 0; round < 200; ++round) {
        const size_t n = round < 10 ? 180 + static_cast<size_t>(round) : 1 + random() % 189;
        std::string ansi;
        for (size_t i = 0; i < n; ++i) ansi += static_cast<char>(codes[random() % codes.size()]);
        const std::string value = platform::Ansi::ToUtf8(ansi);
        VqFileIni writer(static_cast<int16_t>(-1 - static_cast<int>(random() % 32768)));
        writer.KeyString(round % 2 ? kChiave : randomKey());

        writer.WriteIniEncrypted(file, "S", "K", value);
        const std::string stored = Raw("K");
        ASSERT_EQ(stored.size(), n + (n + 2) / 3) << "round " << round;
        for (const char c : stored) ASSERT_TRUE(c >= ';' && c <= 'z') << "round " << round;
        ASSERT_EQ(writer.ReadIniEncrypted(file, "S", "K", "", 255), value) << "round " << round;
    }
    // One more character makes the stored form longer than the reader's 253.
    const std::string tooLong(190, 'x');
    ini.WriteIniEncrypted(file, "S", "K", tooLong);
    EXPECT_NE(ini.ReadIniEncrypted(file, "S", "K", "", 255), tooLong);
}

TEST_F(VqFileIniTest, EncryptedReadsFallBackWithoutDecryptingTheDefault) {
    // The default is the stored form of "password": returned as it is, not decrypted.
    EXPECT_EQ(ini.ReadIniEncrypted(file, "S", "Missing", "XhiN\\Tto_uw"), "XhiN\\Tto_uw");
    plain.WriteIniString(file, "S", "Same", "GK");
    EXPECT_EQ(ini.ReadIniEncrypted(file, "S", "Same", "GK"), "GK");
    plain.WriteIniString(file, "S", "Empty", "");
    EXPECT_EQ(ini.ReadIniEncrypted(file, "S", "Empty", "dflt"), "dflt");
    plain.WriteIniString(file, "S", "Lone", "G");  // decrypts to nothing
    EXPECT_EQ(ini.ReadIniEncrypted(file, "S", "Lone", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadIniEncrypted("", "S", "Missing", "dflt"), "dflt");
}

TEST_F(VqFileIniTest, WithoutAKeyValuesAreStoredAndReadAsTheyAre) {
    plain.WriteIniEncrypted(file, "S", "K", "in chiaro");
    EXPECT_EQ(Raw("K"), "in chiaro");
    EXPECT_EQ(plain.ReadIniEncrypted(file, "S", "K"), "in chiaro");
    ini.WriteIniEncrypted(file, "S", "E", "");
    EXPECT_EQ(Raw("E"), "");
    // A value stored with a key reads as its stored form without one.
    ini.WriteIniEncrypted(file, "S", "P", "password");
    EXPECT_EQ(plain.ReadIniEncrypted(file, "S", "P"), "XhiN\\Tto_uw");
}

TEST_F(VqFileIniTest, TheSeedAndTheKeyBothChangeTheStoredForm) {
    VqFileIni otherSeed(-1234);
    otherSeed.KeyString(kChiave);
    otherSeed.WriteIniEncrypted(file, "S", "K", "password");
    EXPECT_NE(Raw("K"), "XhiN\\Tto_uw");
    VqFileIni otherKey;
    otherKey.KeyString("{00000000-0000-0000-0000-000000000000}");
    EXPECT_NE(otherKey.ReadIniEncrypted(file, "S", "K"), "password");
    EXPECT_THROW(VqFileIni(0), platform::VqErrore);
    EXPECT_THROW(VqFileIni(7931), platform::VqErrore);
}

// ---- Plain texts and booleans ----

TEST_F(VqFileIniTest, ReadIniStringReturnsAtMostLenValueMinusTwoCharacters) {
    plain.WriteIniString(file, "S", "Long", std::string(300, 'x'));
    EXPECT_EQ(plain.ReadIniString(file, "S", "Long", "", 255), std::string(253, 'x'));
    EXPECT_EQ(plain.ReadIniString(file, "S", "Long", "", 2), "");
    EXPECT_EQ(plain.ReadIniString(file, "S", "Long", "", 1), "");
    EXPECT_EQ(plain.ReadIniString(file, "S", "Long", "", 0), "");
    EXPECT_EQ(plain.ReadIniString(file, "S", "Missing", "abc"), "abc");
    EXPECT_EQ(plain.ReadIniString(file, "S", "Missing"), "");
    EXPECT_EQ(plain.ReadIniString("", "S", "Long", "abc"), "abc");
}

TEST_F(VqFileIniTest, BooleansAreMinusOneAndZero) {
    plain.WriteIniBoolean(file, "S", "T", true);
    plain.WriteIniBoolean(file, "S", "F", false);
    EXPECT_EQ(Raw("T"), "-1");
    EXPECT_EQ(Raw("F"), "0");
    struct Case {
        const char* stored;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
    const Case cases[] = {
        {"1", true, true},     {"-1", true, true},     {" -1 ", true, true}, {"0", false, false},
        {"2.5", true, true},   {"0.0", false, false},  {"True", false, true}, {"", false, true},
        {"yes", false, true},
    };
    for (const Case& c : cases) {
        plain.WriteIniString(file, "S", "B", c.stored);
        EXPECT_EQ(plain.ReadIniBoolean(file, "S", "B", false), c.whenDefaultFalse) << c.stored;
        EXPECT_EQ(plain.ReadIniBoolean(file, "S", "B", true), c.whenDefaultTrue) << c.stored;
    }
    EXPECT_TRUE(plain.ReadIniBoolean(file, "S", "Missing", true));
    EXPECT_FALSE(plain.ReadIniBoolean(file, "S", "Missing", false));
}

TEST_F(VqFileIniTest, DeleteIniSectionRemovesTheSectionAndNeedsAFileName) {
    plain.WriteIniString(file, "A", "K", "1");
    plain.WriteIniString(file, "B", "K", "2");
    plain.DeleteIniSection(file, "a");
    EXPECT_EQ(ReadFile(file), "[B]\r\nK=2\r\n");
    try {
        plain.DeleteIniSection("", "B");
        FAIL() << "no error";
    } catch (const platform::VqErrore& errore) {
        EXPECT_EQ(errore.Numero(), 52);
        EXPECT_EQ(errore.Descrizione(), "Bad file name or number");
    }
}

TEST_F(VqFileIniTest, WritesToAnEmptyFileNameAreSkipped) {
    plain.WriteIniString("", "S", "K", "v");
    plain.WriteIniNumber("", "S", "K", 1);
    plain.WriteIniEncrypted("", "S", "K", "v");
    EXPECT_EQ(plain.ReadIniNumber("", "S", "K", 4.5), 4.5);
    EXPECT_EQ(plain.ReadIniDate("", "S", "K", Data(2000, 1, 1)), Data(2000, 1, 1));
}

// ---- Dates as the run-time counts them ----

TEST(VqData, CountsDaysFromTheZeroDate) {
    EXPECT_EQ(Data(1899, 12, 30).Valore, 0.0);
    EXPECT_EQ(Data(1900, 1, 1).Valore, 2.0);
    EXPECT_EQ(Data(2000, 1, 1).Valore, 36526.0);
    EXPECT_EQ(Data(2000, 1, 1, 18).Valore, 36526.75);
    EXPECT_EQ(Data(1899, 12, 29, 6).Valore, -1.25);  // the time counts forward before day 0 too
    const VqData::Parti parti = VqData{-1.25}.Scomponi();
    EXPECT_EQ(parti.Giorno, 29);
    EXPECT_EQ(parti.Ora, 6);
    // Rounded to the second, into the next day when needed.
    const VqData::Parti quasi = VqData{36526.0 + 86399.6 / 86400}.Scomponi();
    EXPECT_EQ(quasi.Anno, 2000);
    EXPECT_EQ(quasi.Mese, 1);
    EXPECT_EQ(quasi.Giorno, 2);
    EXPECT_EQ(quasi.Ora, 0);
}

// ---- Regional rules ----

// Builds the locales that the tests need with localedef (the image carries only C) and makes
// them the process locale for the time of one test.
class Regionale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cartella = new fixtures::TempDir();
        for (const char* nome : {"it_IT", "en_US", "de_DE"}) {
            const std::string uscita = cartella->File(std::string(nome) + ".UTF-8");
            std::vector<std::string> argomenti = {"localedef", "-i", nome, "-f", "UTF-8", uscita};
            std::vector<char*> argv;
            for (std::string& a : argomenti) argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) continue;
            int stato = 0;
            waitpid(pid, &stato, 0);
        }
        setenv("LOCPATH", cartella->Path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        delete cartella;
        cartella = nullptr;
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Switches LC_NUMERIC and LC_TIME; false when the locale could not be built.
    static bool Usa(const char* nome) {
        return std::setlocale(LC_NUMERIC, nome) != nullptr && std::setlocale(LC_TIME, nome) != nullptr;
    }

    static inline fixtures::TempDir* cartella = nullptr;
    fixtures::TempDir dir;
    std::string file = dir.File("regionale.ini");
    VqFileIni ini;
};

#define USA_LOCALE(nome) \
    if (!Usa(nome)) GTEST_SKIP() << "locale " << nome << " not available"

TEST_F(Regionale, NumbersFollowTheDecimalAndGroupSeparators) {
    struct Case {
        const char* locale;
        const char* stored;
        double expected;  // 99 stands for "not a number: the default"
    };
    const Case cases[] = {
        {"C", "1.5", 1.5},          {"C", " -2.5e3 ", -2500},   {"C", "+7", 7},
        {"C", ".25", 0.25},         {"C", "1E-2", 0.01},        {"C", "1,5", 99},
        {"C", "abc", 99},           {"C", "", 99},              {"C", "1e", 99},
        {"C", "1.5x", 99},          {"C", "--1", 99},           {"C", "1e999", 99},
        {"it_IT.UTF-8", "1,5", 1.5}, {"it_IT.UTF-8", "1.234,5", 1234.5},
        {"it_IT.UTF-8", "1.5", 15},  {"it_IT.UTF-8", "-0,5E1", -5},
        {"it_IT.UTF-8", ",", 99},    {"en_US.UTF-8", "1,234.5", 1234.5},
        {"en_US.UTF-8", ",5", 99},
    };
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        ini.WriteIniString(file, "S", "N", c.stored);
        EXPECT_EQ(ini.ReadIniNumber(file, "S", "N", 99), c.expected) << c.locale << " " << c.stored;
    }
}

TEST_F(Regionale, NumbersAreWrittenWithFifteenDigitsAndTheLocalesSeparator) {
    struct Case {
        const char* locale;
        double value;
        const char* stored;
    };
    const Case cases[] = {
        {"C", 1.5, "1.5"},           {"C", -0.0, "0"},         {"C", 1e20, "1E+20"},
        {"C", 0.00001, "1E-05"},     {"C", 0.0001, "0.0001"},  {"C", 1.0 / 3, "0.333333333333333"},
        {"C", 123456789012345, "123456789012345"},
        {"it_IT.UTF-8", 1.5, "1,5"}, {"it_IT.UTF-8", 1234567.25, "1234567,25"},
    };
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        ini.WriteIniNumber(file, "S", "N", c.value);
        EXPECT_EQ(ini.ReadIniString(file, "S", "N"), c.stored) << c.locale;
        EXPECT_NEAR(ini.ReadIniNumber(file, "S", "N", 99), c.value, std::abs(c.value) * 1e-14);
    }
    USA_LOCALE("it_IT.UTF-8");
    EXPECT_EQ(ini.ReadIniNumber(file, "S", "Missing", 2.25), 2.25);  // the default travels as "2,25"
}

TEST_F(Regionale, DatesAreWrittenInThePatternAndReadBackInEveryLocale) {
    struct Case {
        const char* locale;
        const char* stored;
    };
    const Case cases[] = {
        {"C", "05/06/2023 14.30.09"},
        {"it_IT.UTF-8", "05/06/2023 14.30.09"},
        {"en_US.UTF-8", "05/06/2023 14.30.09"},
        {"de_DE.UTF-8", "05.06.2023 14.30.09"},
    };
    const VqData date = Data(2023, 6, 5, 14, 30, 9);
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        ini.WriteIniDate(file, "S", "D", date);
        EXPECT_EQ(ini.ReadIniString(file, "S", "D"), c.stored);
        EXPECT_EQ(ini.ReadIniDate(file, "S", "D"), date) << c.locale;
    }
}

TEST_F(Regionale, DatesReadWhatAUserTypesByTheLocalesOrder) {
    struct Case {
        const char* locale;
        const char* stored;
        VqData expected;  // the zero date stands for "the default"
    };
    const VqData natale = Data(2023, 12, 25);
    const Case cases[] = {
        {"it_IT.UTF-8", "25/12/2023", natale},
        {"it_IT.UTF-8", " 25/12/23 ", natale},
        {"it_IT.UTF-8", "25-12-2023 10:15", Data(2023, 12, 25, 10, 15)},
        {"it_IT.UTF-8", "2023-12-25 10.15.30", Data(2023, 12, 25, 10, 15, 30)},
        {"it_IT.UTF-8", "25/12/1929", Data(1929, 12, 25)},
        {"it_IT.UTF-8", "25/12/29", Data(2029, 12, 25)},
        {"it_IT.UTF-8", "25/12/30", Data(1930, 12, 25)},
        {"it_IT.UTF-8", "14:30", Data(1899, 12, 30, 14, 30)},
        {"en_US.UTF-8", "12/25/2023 10:00 PM", Data(2023, 12, 25, 22)},
        {"en_US.UTF-8", "12/25/2023 12:00 AM", natale},
        {"en_US.UTF-8", "25/12/2023", {}},
        {"de_DE.UTF-8", "25.12.2023 10:00", Data(2023, 12, 25, 10)},
        {"it_IT.UTF-8", "00:00:00", {}},   // the zero date reads as the default
        {"it_IT.UTF-8", "30/12/1899", {}},
        {"it_IT.UTF-8", "31/02/2023", {}},
        {"it_IT.UTF-8", "25/12/2023 24:00", {}},
        {"it_IT.UTF-8", "25/12", {}},
        {"it_IT.UTF-8", "domani", {}},
        {"it_IT.UTF-8", "", {}},
        {"it_IT.UTF-8", "13:00 PM", {}},
    };
    const VqData fallback = Data(1999, 1, 2, 3, 4, 5);
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        ini.WriteIniString(file, "S", "D", c.stored);
        const VqData expected = c.expected.Valore == 0 ? fallback : c.expected;
        EXPECT_EQ(ini.ReadIniDate(file, "S", "D", fallback), expected) << c.locale << " '" << c.stored << "'";
    }
}

TEST_F(Regionale, MissingDatesGiveTheDefaultToTheSecond) {
    for (const char* locale : {"C", "it_IT.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
        USA_LOCALE(locale);
        for (const VqData def : {VqData{}, Data(2023, 6, 5), Data(2023, 6, 5, 7, 8, 9), Data(1899, 12, 30, 12),
                                 Data(1850, 3, 1, 1, 2, 3)}) {
            EXPECT_EQ(ini.ReadIniDate(file, "S", "Missing", def), def) << locale << " " << def.Valore;
        }
    }
}

TEST_F(Regionale, DatesDropWhatIsFinerThanASecond) {
    USA_LOCALE("it_IT.UTF-8");
    const VqData whole = Data(2023, 6, 5, 14, 30, 9);
    ini.WriteIniDate(file, "S", "D", VqData{whole.Valore + 0.3 / 86400});
    EXPECT_EQ(ini.ReadIniDate(file, "S", "D"), whole);
}

}  // namespace
