#include "support/VqFileIni.h"

#include "LocaliDiProva.h"
#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/VqErrore.h"
#include "support/CifraturaIni.h"

#include <gtest/gtest.h>

#include <random>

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

// The members work on the ANSI codes of the program's UTF-8 text.
TEST_F(VqFileIniTest, StretchAndShrinkTakeTheAnsiCodesOfTheText) {
    EXPECT_EQ(ini.Stretch("\xC3\xA8"), support::CifraturaIni::Stretch("\xE8"));  // è
    EXPECT_EQ(ini.Shrink(ini.Stretch("àèìòù€")), "àèìòù€");
    EXPECT_EQ(ini.Stretch("xyz"), "stuP");
    EXPECT_THROW(ini.Shrink("ab:d"), platform::VqErrore);
}

TEST_F(VqFileIniTest, HandEditedStoredTextRaisesError5) {
    plain.WriteIniString(file, "S", "K", "hand typed");
    try {
        ini.ReadIniEncrypted(file, "S", "K");
        FAIL() << "no error";
    } catch (const platform::VqErrore& errore) {
        EXPECT_EQ(errore.Numero(), 5);
    }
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

// Whether a stored value is one this key decrypts: every value the key wrote is; clear text and
// values of another key or seed mostly are not, and those are the ones a user must hear about.
TEST_F(VqFileIniTest, AStoredValueIsReadableWhenThisKeyWroteIt) {
    std::mt19937 casuale(20261218);
    std::uniform_int_distribution<int> carattere(0x20, 0x7E), lunghezza(1, 189);
    const auto Casuale = [&](int n) {
        std::string testo;
        for (int i = 0; i < n; ++i) testo += static_cast<char>(carattere(casuale));
        return testo;
    };
    for (int i = 0; i < 500; ++i) {
        const std::string password = Casuale(lunghezza(casuale));
        ini.WriteIniEncrypted(file, "S", "K", password);
        ASSERT_TRUE(ini.IsEncryptedReadable(file, "S", "K")) << password;
    }
    ini.WriteIniEncrypted(file, "S", "K", "Sègreto è €");
    EXPECT_TRUE(ini.IsEncryptedReadable(file, "S", "K")) << "accents of the code page";

    struct Caso {
        const char* memorizzato;
        const char* perche;
    };
    const Caso chiari[] = {
        {"Segreta.1", "a dot and a digit"},
        {"Passw0rd!", "a digit"},
        {"vqrnupdate", "its last character for its length"},
        {"Lunedi", "its last character for its length"},
    };
    for (const Caso& caso : chiari) {
        WriteFile(file, std::string("[S]\r\nK=") + caso.memorizzato + "\r\n");
        EXPECT_FALSE(ini.IsEncryptedReadable(file, "S", "K")) << caso.memorizzato << ": " << caso.perche;
        EXPECT_TRUE(plain.IsEncryptedReadable(file, "S", "K")) << "without a key a value is taken as it is";
        EXPECT_TRUE(ini.IsEncryptedReadable(file, "S", "K", caso.memorizzato)) << "the default is not decrypted";
    }
    EXPECT_TRUE(ini.IsEncryptedReadable(file, "S", "Manca")) << "nothing stored";

    // Values another key wrote: each byte decrypts to chance, so most show control characters.
    VqFileIni altra;
    altra.KeyString("{00000000-0000-0000-0000-000000000000}");
    int riconosciute = 0;
    for (int i = 0; i < 1000; ++i) {
        altra.WriteIniEncrypted(file, "S", "K", Casuale(12));
        riconosciute += ini.IsEncryptedReadable(file, "S", "K") ? 0 : 1;
    }
    EXPECT_GT(riconosciute, 750) << "12 characters: about 1 - (223/256)^12 = 81% are told apart";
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

TEST_F(VqFileIniTest, AReadingForALookupPassTakesTheFileOnce) {
    plain.WriteIniString(file, "S", "Versione", "1");
    plain.WriteIniBoolean(file, "S", "Bloccato", true);
    const support::LetturaIni lettura = plain.Leggi(file);
    plain.WriteIniString(file, "S", "Versione", "2");
    plain.WriteIniBoolean(file, "S", "Bloccato", false);
    EXPECT_EQ(lettura.ReadIniString("S", "Versione"), "1") << "the file as it was read";
    EXPECT_TRUE(lettura.ReadIniBoolean("S", "Bloccato"));
    EXPECT_EQ(plain.Leggi(file).ReadIniString("S", "Versione"), "2");
    EXPECT_EQ(plain.Leggi("").ReadIniString("S", "Versione", "abc"), "abc") << "no file name reads as empty";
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

// ---- Regional rules ----

class IniRegionale : public support::LocaliDiProva {
protected:
    fixtures::TempDir dir;
    std::string file = dir.File("regionale.ini");
    VqFileIni ini;
};

// Numbers and dates travel as the locale's text; how each text is read and written is
// FormatiRegionali's.
TEST_F(IniRegionale, TypedValuesTravelAsTheLocalesText) {
    USA_LOCALE("it_IT.UTF-8");
    ini.WriteIniNumber(file, "S", "N", 1234567.25);
    EXPECT_EQ(ini.ReadIniString(file, "S", "N"), "1234567,25");
    EXPECT_EQ(ini.ReadIniNumber(file, "S", "N", 99), 1234567.25);
    EXPECT_EQ(ini.ReadIniNumber(file, "S", "Missing", 2.25), 2.25);  // the default travels as "2,25"
    const VqData date = Data(2023, 6, 5, 14, 30, 9);
    ini.WriteIniDate(file, "S", "D", date);
    EXPECT_EQ(ini.ReadIniString(file, "S", "D"), "05/06/2023 14.30.09");
    EXPECT_EQ(ini.ReadIniDate(file, "S", "D"), date);
    ini.WriteIniString(file, "S", "B", "0,0");
    EXPECT_FALSE(ini.ReadIniBoolean(file, "S", "B", true));
}

TEST_F(IniRegionale, TheZeroDateAndTextThatIsNoDateReadAsTheDefault) {
    USA_LOCALE("it_IT.UTF-8");
    const VqData fallback = Data(1999, 1, 2, 3, 4, 5);
    for (const char* stored : {"00:00:00", "30/12/1899", "31/02/2023", "domani", ""}) {
        ini.WriteIniString(file, "S", "D", stored);
        EXPECT_EQ(ini.ReadIniDate(file, "S", "D", fallback), fallback) << "'" << stored << "'";
    }
}

TEST_F(IniRegionale, MissingDatesGiveTheDefaultToTheSecond) {
    for (const char* locale : {"C", "it_IT.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
        USA_LOCALE(locale);
        for (const VqData def : {VqData{}, Data(2023, 6, 5), Data(2023, 6, 5, 7, 8, 9), Data(1899, 12, 30, 12),
                                 Data(1850, 3, 1, 1, 2, 3)}) {
            EXPECT_EQ(ini.ReadIniDate(file, "S", "Missing", def), def) << locale << " " << def.Valore;
        }
    }
}

TEST_F(IniRegionale, DatesDropWhatIsFinerThanASecond) {
    USA_LOCALE("it_IT.UTF-8");
    const VqData whole = Data(2023, 6, 5, 14, 30, 9);
    ini.WriteIniDate(file, "S", "D", VqData{whole.Valore + 0.3 / 86400});
    EXPECT_EQ(ini.ReadIniDate(file, "S", "D"), whole);
}

}  // namespace
