/*
 * Checks how dates and numbers are stored, written and read under the regional rules of a locale.
 * Dates are day counts held in a floating-point value, and that counting is checked first, without
 * a locale. The later tests are tables: for each row the process locale is switched,
 * RegoleDelProcesso takes the separators and the date order from it, and the comparison uses those
 * rules. The switch has to come first, because RegoleDelProcesso takes no argument and describes
 * the locale in force when it is called.
 */
#include "support/FormatiRegionali.h"

#include "LocaliDiProva.h"

#include <gtest/gtest.h>

#include <cmath>

namespace support {
namespace {

// Parts left out are zero, so a date given alone means midnight and its Valore is a whole number.
VqData Data(int anno, int mese, int giorno, int ora = 0, int minuto = 0, int secondo = 0) {
    return VqData::DaParti({anno, mese, giorno, ora, minuto, secondo});
}

// ---- Dates as the run-time counts them ----

TEST(VqData, CountsDaysFromTheZeroDate) {
    EXPECT_EQ(Data(1899, 12, 30).Valore, 0.0);
    // 30 December 1899 is day 0 and the 31st is day 1, so 1 January 1900 is day 2. Hours are
    // fractions of a day: 18/24 gives the .75 below.
    EXPECT_EQ(Data(1900, 1, 1).Valore, 2.0);
    EXPECT_EQ(Data(2000, 1, 1).Valore, 36526.0);
    EXPECT_EQ(Data(2000, 1, 1, 18).Valore, 36526.75);
    EXPECT_EQ(Data(1899, 12, 29, 6).Valore, -1.25);  // the time counts forward before day 0 too
    // The whole part and the fraction are taken apart by truncation: -1 is 29 December and .25 is
    // 6 hours. Rounding down instead would give -2 plus .75, which is 18:00 on the 28th.
    const VqData::Parti parti = VqData{-1.25}.Scomponi();
    EXPECT_EQ(parti.Giorno, 29);
    EXPECT_EQ(parti.Ora, 6);
    // Rounded to the second, into the next day when needed.
    const VqData::Parti quasi = VqData{36526.0 + 86399.6 / 86400}.Scomponi();
    // 86399.6 seconds round to 86400, a full day, so the carry has to reach the date: midnight of
    // 2 January, not hour 24 of the 1st.
    EXPECT_EQ(quasi.Anno, 2000);
    EXPECT_EQ(quasi.Mese, 1);
    EXPECT_EQ(quasi.Giorno, 2);
    EXPECT_EQ(quasi.Ora, 0);
}

// ---- Regional rules ----

using Regionale = LocaliDiProva;

TEST_F(Regionale, TheRulesComeFromTheProcessLocale) {
    struct Case {
        const char* locale;
        const char* decimale;
        const char* gruppo;
        std::array<char, 3> ordine;
        char separatoreData;
    };
    // The C locale has no group separator at all, which is why a comma in a number is refused
    // there further down.
    const Case cases[] = {
        {"C", ".", "", {'m', 'd', 'y'}, '/'},
        {"it_IT.UTF-8", ",", ".", {'d', 'm', 'y'}, '/'},
        {"en_US.UTF-8", ".", ",", {'m', 'd', 'y'}, '/'},
        {"de_DE.UTF-8", ",", ".", {'d', 'm', 'y'}, '.'},
    };
    // USA_LOCALE returns from the whole test when a locale is not available, so the rows after it
    // are not run either. The C row stands first and is checked in any case.
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        const Regionali regole = RegoleDelProcesso();
        EXPECT_EQ(regole.decimale, c.decimale) << c.locale;
        EXPECT_EQ(regole.gruppo, c.gruppo) << c.locale;
        EXPECT_EQ(regole.ordine, c.ordine) << c.locale;
        EXPECT_EQ(regole.separatoreData, c.separatoreData) << c.locale;
    }
}

TEST_F(Regionale, NumbersFollowTheDecimalAndGroupSeparators) {
    struct Case {
        const char* locale;
        const char* testo;
        std::optional<double> atteso;
    };
    // Group separators are dropped without checking that they part thousands, so "1.5" under it_IT
    // reads as 15. One before the first digit is refused, as ",5" under en_US shows. An exponent
    // without digits, trailing text and a value too large for a double give no number rather than
    // a partial one.
    const Case cases[] = {
        {"C", "1.5", 1.5},           {"C", " -2.5e3 ", -2500},        {"C", "+7", 7},
        {"C", ".25", 0.25},          {"C", "1E-2", 0.01},             {"C", "1,5", std::nullopt},
        {"C", "abc", std::nullopt},  {"C", "", std::nullopt},         {"C", "1e", std::nullopt},
        {"C", "1.5x", std::nullopt}, {"C", "--1", std::nullopt},      {"C", "1e999", std::nullopt},
        {"it_IT.UTF-8", "1,5", 1.5}, {"it_IT.UTF-8", "1.234,5", 1234.5},
        {"it_IT.UTF-8", "1.5", 15},  {"it_IT.UTF-8", "-0,5E1", -5},
        {"it_IT.UTF-8", ",", std::nullopt}, {"en_US.UTF-8", "1,234.5", 1234.5},
        {"en_US.UTF-8", ",5", std::nullopt},
    };
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        EXPECT_EQ(NumeroRegionale(c.testo, RegoleDelProcesso()), c.atteso) << c.locale << " " << c.testo;
    }
}

TEST_F(Regionale, NumbersAreWrittenWithFifteenDigitsAndTheLocalesSeparator) {
    struct Case {
        const char* locale;
        double valore;
        const char* testo;
    };
    // Fifteen significant digits keep 123456789012345 plain, while 1E+20 needs the exponent. On
    // the small side 0.0001 is still plain and 0.00001 is not. Negative zero loses its sign, and
    // no group separators are written.
    const Case cases[] = {
        {"C", 1.5, "1.5"},           {"C", -0.0, "0"},         {"C", 1e20, "1E+20"},
        {"C", 0.00001, "1E-05"},     {"C", 0.0001, "0.0001"},  {"C", 1.0 / 3, "0.333333333333333"},
        {"C", 123456789012345, "123456789012345"},
        {"it_IT.UTF-8", 1.5, "1,5"}, {"it_IT.UTF-8", 1234567.25, "1234567,25"},
    };
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        const Regionali regole = RegoleDelProcesso();
        EXPECT_EQ(TestoNumero(c.valore, regole), c.testo) << c.locale;
        const auto letto = NumeroRegionale(c.testo, regole);
        ASSERT_TRUE(letto) << c.locale << " " << c.testo;
        // Fifteen digits do not always restore the same double: a third comes back about 3E-16
        // lower. The tolerance is therefore relative to the value, which makes it zero for the
        // zero row.
        EXPECT_NEAR(*letto, c.valore, std::abs(c.valore) * 1e-14);
    }
}

TEST_F(Regionale, DatesAreWrittenInThePatternAndReadBackInEveryLocale) {
    struct Case {
        const char* locale;
        const char* testo;
    };
    // Only the date separator follows the locale here. The day stays first even under C and en_US,
    // whose own order starts with the month, and the time is parted by dots. Day 5 and month 6
    // could each be taken for the other, so a swapped reading would show up as 6 May.
    const Case cases[] = {
        {"C", "05/06/2023 14.30.09"},
        {"it_IT.UTF-8", "05/06/2023 14.30.09"},
        {"en_US.UTF-8", "05/06/2023 14.30.09"},
        {"de_DE.UTF-8", "05.06.2023 14.30.09"},
    };
    const VqData data = Data(2023, 6, 5, 14, 30, 9);
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        const Regionali regole = RegoleDelProcesso();
        EXPECT_EQ(TestoModello(data, regole), c.testo);
        EXPECT_EQ(DataRegionale(c.testo, regole), data) << c.locale;
    }
}

TEST_F(Regionale, DatesReadWhatAUserTypesByTheLocalesOrder) {
    struct Case {
        const char* locale;
        const char* testo;
        // No value means the text is not a date. That differs from VqData{}, the zero date, which
        // is a valid result.
        std::optional<VqData> atteso;
    };
    const VqData natale = Data(2023, 12, 25);
    // Two-digit years fall between 1930 and 2029: 29 gives 2029 and 30 gives 1930. A four-digit
    // year in front is read as year, month, day whatever the locale's order. A month out of range
    // is refused, not swapped with the day, and a time alone falls on the zero date.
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
        {"en_US.UTF-8", "25/12/2023", std::nullopt},
        {"de_DE.UTF-8", "25.12.2023 10:00", Data(2023, 12, 25, 10)},
        {"it_IT.UTF-8", "00:00:00", VqData{}},  // a date: the zero date
        {"it_IT.UTF-8", "30/12/1899", VqData{}},
        {"it_IT.UTF-8", "31/02/2023", std::nullopt},
        {"it_IT.UTF-8", "25/12/2023 24:00", std::nullopt},
        {"it_IT.UTF-8", "25/12", std::nullopt},
        {"it_IT.UTF-8", "domani", std::nullopt},
        {"it_IT.UTF-8", "", std::nullopt},
        {"it_IT.UTF-8", "13:00 PM", std::nullopt},
    };
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        const auto letta = DataRegionale(c.testo, RegoleDelProcesso());
        EXPECT_EQ(letta, c.atteso) << c.locale << " '" << c.testo << "'";
    }
}

TEST_F(Regionale, TheShortTextLeavesOutTheZeroDayAndMidnight) {
    struct Case {
        const char* locale;
        VqData data;
        const char* testo;
    };
    // Unlike the fixed pattern above, this text follows the locale's order, and it uses the
    // 24-hour clock under en_US as well. When both the day and the time are zero, the time is
    // written, so the text is never empty.
    const Case cases[] = {
        {"C", Data(2023, 6, 5), "06/05/2023"},
        {"C", Data(2023, 6, 5, 7, 8, 9), "06/05/2023 07:08:09"},
        {"it_IT.UTF-8", Data(2023, 6, 5), "05/06/2023"},
        {"it_IT.UTF-8", Data(1850, 3, 1, 1, 2, 3), "01/03/1850 01:02:03"},
        {"en_US.UTF-8", Data(2023, 12, 25, 22), "12/25/2023 22:00:00"},
        {"de_DE.UTF-8", Data(2023, 6, 5, 7, 8, 9), "05.06.2023 07:08:09"},
        {"it_IT.UTF-8", Data(1899, 12, 30, 12), "12:00:00"},
        {"it_IT.UTF-8", VqData{}, "00:00:00"},
    };
    for (const Case& c : cases) {
        USA_LOCALE(c.locale);
        EXPECT_EQ(TestoBreve(c.data, RegoleDelProcesso()), c.testo) << c.locale;
    }
}

}  // namespace
}  // namespace support
