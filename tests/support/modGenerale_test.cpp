/*
 * Checks the general helpers of modGenerale: the nested busy pointer, the percentage functions and
 * path expansion. The pointer tests share a program-wide counter and a hook that reports which
 * pointer is shown, so their fixture brings both to a known state first. The remaining tests are
 * tables of inputs with the exact result expected.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/VqErrore.h"
#include "support/modGenerale.h"
#include "support/modPausa.h"

namespace support::modGenerale {
namespace {

// The pointer state is program-wide: each test starts from a closed counter and a fresh hook.
struct Puntatore : ::testing::Test {
    std::vector<int32_t> mostrati;

    // The hook comes off first, so that bringing the counter back to 0 records nothing in
    // mostrati. Kind 0 lowers a positive counter and kind 11 raises a negative one.
    void SetUp() override {
        ImpostaGestorePuntatore(nullptr);
        while (ContatorePuntatoreMouse() > 0) ImpostaPuntatoreMouse(0);
        while (ContatorePuntatoreMouse() < 0) ImpostaPuntatoreMouse(11);
        ImpostaGestorePuntatore([this](int32_t tipo) { mostrati.push_back(tipo); });
    }
    // The hook captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { ImpostaGestorePuntatore(nullptr); }
};

TEST_F(Puntatore, NestedBusySectionsRestoreTheDefaultOnlyWhenAllAreClosed) {
    // Kinds 13 and 11 both raise the counter, which goes 1, 2, 1, 0 over the four calls. Only the
    // release that reaches 0 shows the default pointer.
    ImpostaPuntatoreMouse(13);
    ImpostaPuntatoreMouse(11);
    ImpostaPuntatoreMouse(0);
    EXPECT_EQ(mostrati, (std::vector<int32_t>{13, 11})) << "still the hourglass after one release";
    ImpostaPuntatoreMouse(0);
    EXPECT_EQ(mostrati, (std::vector<int32_t>{13, 11, 0}));
}

TEST_F(Puntatore, AReleaseTooManyLeavesTheCounterNegative) {
    ImpostaPuntatoreMouse(0);
    EXPECT_EQ(ContatorePuntatoreMouse(), -1);
    EXPECT_TRUE(mostrati.empty());
    // Raising from -1 to 0 still shows the hourglass, but the next release goes to -1 and shows
    // nothing, because it does not land on 0.
    ImpostaPuntatoreMouse(11);
    EXPECT_EQ(ContatorePuntatoreMouse(), 0);
    ImpostaPuntatoreMouse(0);
    EXPECT_EQ(mostrati, (std::vector<int32_t>{11})) << "the counter is -1 again, the pointer stays";
}

TEST_F(Puntatore, OtherKindsChangeNothing) {
    ImpostaPuntatoreMouse(5);
    ImpostaPuntatoreMouse(-1);
    EXPECT_EQ(ContatorePuntatoreMouse(), 0);
    EXPECT_TRUE(mostrati.empty());
}

TEST_F(Puntatore, TheCounterOverflowsInsteadOfWrapping) {
    ImpostaGestorePuntatore(nullptr);  // without a hook nothing is shown, and nothing fails
    // 32767 is the largest signed 16-bit value; one more raise must fail with error 6 and leave
    // the counter where it was.
    for (int i = 0; i < 32767; ++i) ImpostaPuntatoreMouse(11);
    try {
        ImpostaPuntatoreMouse(13);
        FAIL() << "no overflow";
    } catch (const platform::VqErrore& e) {
        EXPECT_EQ(e.Numero(), 6);
    }
    EXPECT_EQ(ContatorePuntatoreMouse(), 32767);
    // Undoes all the raises, so the shared counter ends at 0 again.
    for (int i = 0; i < 32767; ++i) ImpostaPuntatoreMouse(0);
}

TEST(Percentuale, RoundsHalfToEvenAndAbsorbsOverflow) {
    // The arguments are the total and then the part: 120 of 1500 gives 8. Results above 100 are
    // cut to 100, and a calculation that fails also gives 100. For example, 30000000 * 100 exceeds
    // 2147483647, and -700 of 2 would be -35000, below -32768.
    struct Case {
        int32_t totale, parte;
        int16_t atteso;
    };
    const Case cases[] = {
        {1500, 120, 8},
        {200, 1, 0},      // 0.5 goes to the even 0
        {200, 3, 2},      // 1.5 goes to 2
        {200, 5, 2},      // 2.5 goes to 2
        {200, 7, 4},      // 3.5 goes to 4
        {0, 0, 100},
        {37, 37, 100},
        {10, 50, 100},
        {2000000000, 30000000, 100},  // the product overflows 32 bits
        {100, -50, -50},              // not clamped
        {0, -5, 100},                 // division by zero
        {2, -700, 100},               // below the 16-bit range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Percentuale(c.totale, c.parte), c.atteso) << c.totale << ", " << c.parte;
    }
}

// Differs from Percentuale at (0, 0), where that function gives 100 and this one gives 0.
TEST(PercentualeTrasferimento, NothingKnownIsNoProgressOtherwiseThePercentage) {
    EXPECT_EQ(PercentualeTrasferimento(0, 0), 0) << "a silent server";
    EXPECT_EQ(PercentualeTrasferimento(0, 3), 100) << "a body of unknown size";
    EXPECT_EQ(PercentualeTrasferimento(200, 50), 25);
    EXPECT_EQ(PercentualeTrasferimento(200, 200), 100);
}

TEST(EspandiPercorso, ExpandsReferencesAndDropsOneTrailingSeparator) {
    // One name is set and the other removed, so values inherited from the environment cannot
    // change the results.
    setenv("VQRN_TEST_DIR", "/srv/vequor", 1);
    unsetenv("VQRN_TEST_NONE");
    struct Case {
        const char* testo;
        const char* atteso;
    };
    const Case cases[] = {
        {"C:\\", "C:"},
        {"/srv/updates/", "/srv/updates"},
        {"/srv/updates//", "/srv/updates/"},
        {"/srv/updates", "/srv/updates"},
        {"", ""},
        {"/", "/"},
        {"%VQRN_TEST_DIR%/Log", "/srv/vequor/Log"},
        {"%VQRN_TEST_NONE%/Log", "%VQRN_TEST_NONE%/Log"},
        {"$VQRN_TEST_DIR/Log", "/srv/vequor/Log"},
        {"${VQRN_TEST_DIR}Log", "/srv/vequorLog"},
        {"$VQRN_TEST_NONE/Log", "/Log"},
        {"100% sure $ 5", "100% sure $ 5"},
    };
    // An unknown %NAME% stays as written, while an unknown $NAME becomes empty. Braces mark where
    // a name ends, so text can follow it directly. A path that is just "/" keeps its separator.
    for (const auto& c : cases) EXPECT_EQ(EspandiPercorso(c.testo), c.atteso) << c.testo;
}

}  // namespace
}  // namespace support::modGenerale
