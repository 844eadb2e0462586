#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "fixtures/TempDir.h"
#include "platform/RegistryStore.h"
#include "platform/VqErrore.h"
#include "support/VqRegistry.h"

namespace support {
namespace {

using platform::RegistryStore;
const std::string kChiave = "SOFTWARE\\Vequor\\Vequor Server RN Web Update";

class VqRegistryTest : public ::testing::Test {
protected:
    /// What the store holds for `name` under kChiave, as the ANSI registry functions see it.
    std::string StoredBytes(const std::string& name, uint32_t* type = nullptr) {
        platform::RegKey key = 0;
        EXPECT_EQ(store.OpenKey(platform::kHkeyLocalMachine, kChiave, RegistryStore::kKeyAllAccess,
                                &key),
                  RegistryStore::kErrorSuccess);
        uint32_t size = 0;
        store.QueryValue(key, name, type, nullptr, &size);
        std::string data(size, '\0');
        store.QueryValue(key, name, nullptr, data.data(), &size);
        store.CloseKey(key);
        return data;
    }
    void StoreRaw(const std::string& name, uint32_t type, const std::string& data) {
        platform::RegKey key = 0;
        ASSERT_EQ(store.CreateKey(platform::kHkeyLocalMachine, kChiave,
                                  RegistryStore::kKeyAllAccess, &key),
                  RegistryStore::kErrorSuccess);
        ASSERT_EQ(store.SetValue(key, name, type, data), RegistryStore::kErrorSuccess);
        store.CloseKey(key);
    }

    fixtures::TempDir dir;
    std::string file = dir.File("HKEY_LOCAL_MACHINE.reg");
    RegistryStore store{file};
    VqRegistry registro{store};
};

void ExpectNotInitialized(const std::function<void()>& operation, const char* what) {
    try {
        operation();
        ADD_FAILURE() << what << " did not raise";
    } catch (const platform::VqErrore& errore) {
        EXPECT_EQ(errore.Numero(), 1777) << what;
        EXPECT_EQ(errore.Sorgente(), "Class VqRegistry not Initialized.") << what;
        EXPECT_EQ(errore.Descrizione(), "Application-defined or object-defined error") << what;
    }
}

TEST_F(VqRegistryTest, EveryValueOperationRaises1777BeforeAFirstSuccessfulOpen) {
    EXPECT_FALSE(registro.OpenKey("SOFTWARE\\Manca"));
    const struct {
        const char* what;
        std::function<void()> operation;
    } operations[] = {
        {"DeleteValue", [&] { registro.DeleteValue("V"); }},
        {"SetLong", [&] { registro.SetLong("V", 1); }},
        {"SetStringValue", [&] { registro.SetStringValue("V", "x"); }},
        {"SetMultiStringValue", [&] { registro.SetMultiStringValue("V", "x"); }},
        {"SetExpandStringValue", [&] { registro.SetExpandStringValue("V", "x"); }},
        {"GetLong", [&] { registro.GetLong("V", 3); }},
        {"GetStringValue", [&] { registro.GetStringValue("V", "d"); }},
        {"GetMultiStringValue", [&] { registro.GetMultiStringValue("V"); }},
        {"GetExpandStringValue", [&] { registro.GetExpandStringValue("V"); }},
    };
    for (const auto& o : operations) ExpectNotInitialized(o.operation, o.what);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(VqRegistryTest, OpenCreateAndClose) {
    EXPECT_FALSE(registro.CloseKey()) << "no key yet";
    EXPECT_FALSE(registro.OpenKey(kChiave));
    EXPECT_TRUE(registro.CreateKey(kChiave));
    EXPECT_TRUE(registro.CreateKey(kChiave)) << "an existing key is opened";
    EXPECT_TRUE(registro.OpenKey("software\\VEQUOR\\vequor server rn web update"));
    EXPECT_TRUE(registro.CloseKey());
    EXPECT_FALSE(registro.CloseKey());
    EXPECT_TRUE(registro.OpenKey(kChiave, platform::kHkeyLocalMachine));
}

TEST_F(VqRegistryTest, ValuesReadBackAsTheyWereWritten) {
    ASSERT_TRUE(registro.CreateKey(kChiave));
    for (const int32_t n : {0, 42, -1, INT32_MIN, INT32_MAX}) {
        registro.SetLong("Numero", n);
        EXPECT_EQ(registro.GetLong("Numero", 7), n);
    }
    for (const std::string text :
         {"abc", "0003.0000.0000.0000", "più è", " spazi ", "C:\\Percorso\\\"x\"", "a\nb"}) {
        registro.SetStringValue("Testo", text);
        EXPECT_EQ(registro.GetStringValue("Testo", "d"), text);
        registro.SetExpandStringValue("Espandi", text);
        EXPECT_EQ(registro.GetExpandStringValue("Espandi", "d"), text);
    }
    const std::string multi("uno\0due\0", 8);
    registro.SetMultiStringValue("Multi", multi);
    EXPECT_EQ(registro.GetMultiStringValue("Multi"), multi);
    EXPECT_EQ(StoredBytes("Multi"), std::string("uno\0due\0\0", 9));
}

TEST_F(VqRegistryTest, StoredBytesFollowTheTypeAndTerminatorRules) {
    ASSERT_TRUE(registro.CreateKey(kChiave));
    registro.SetStringValue("S", "abc");
    registro.SetExpandStringValue("E", "%HOME%\\x");
    registro.SetLong("L", 0x01020304);
    const struct {
        const char* name;
        uint32_t type;
        std::string bytes;
    } cases[] = {
        {"S", RegistryStore::kRegSz, std::string("abc\0", 4)},
        {"E", RegistryStore::kRegExpandSz, std::string("%HOME%\\x\0", 9)},
        {"L", RegistryStore::kRegDword, "\x04\x03\x02\x01"},
    };
    for (const auto& c : cases) {
        uint32_t type = 0;
        EXPECT_EQ(StoredBytes(c.name, &type), c.bytes) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    EXPECT_EQ(registro.GetExpandStringValue("E"), "%HOME%\\x") << "never expanded";
}

TEST_F(VqRegistryTest, MissingOrMistypedValuesGiveTheDefault) {
    ASSERT_TRUE(registro.CreateKey(kChiave));
    registro.SetStringValue("Testo", "12");
    registro.SetLong("Numero", 12);
    registro.SetExpandStringValue("Espandi", "x");
    registro.SetMultiStringValue("Multi", std::string("x\0", 2));
    StoreRaw("Vuoto", RegistryStore::kRegSz, "");

    EXPECT_EQ(registro.GetStringValue("Manca"), "");
    EXPECT_EQ(registro.GetStringValue("Manca", "d"), "d");
    EXPECT_EQ(registro.GetLong("Manca"), 0);
    EXPECT_EQ(registro.GetLong("Manca", -5), -5);
    EXPECT_EQ(registro.GetLong("Testo", 9), 9);
    EXPECT_EQ(registro.GetStringValue("Numero", "d"), "d");
    for (const char* other : {"Espandi", "Multi"}) {
        EXPECT_EQ(registro.GetStringValue(other, "d"), "d") << other;
    }
    EXPECT_EQ(registro.GetExpandStringValue("Testo", "d"), "d");
    EXPECT_EQ(registro.GetMultiStringValue("Testo", "d"), "d");
    EXPECT_EQ(registro.GetStringValue("Vuoto", "d"), "d") << "size 0";
}

TEST_F(VqRegistryTest, OnlyATerminatingZeroIsDropped) {
    ASSERT_TRUE(registro.CreateKey(kChiave));
    StoreRaw("SenzaZero", RegistryStore::kRegSz, "abc");
    StoreRaw("SoloZero", RegistryStore::kRegSz, std::string(1, '\0'));
    EXPECT_EQ(registro.GetStringValue("SenzaZero"), "abc");
    EXPECT_EQ(registro.GetStringValue("SoloZero", "d"), "");
}

TEST_F(VqRegistryTest, DeleteValueRemovesItAndNothingElse) {
    ASSERT_TRUE(registro.CreateKey(kChiave));
    registro.SetStringValue("A", "1");
    registro.SetStringValue("B", "2");
    registro.DeleteValue("a");
    registro.DeleteValue("Manca");
    EXPECT_EQ(registro.GetStringValue("A", "d"), "d");
    EXPECT_EQ(registro.GetStringValue("B"), "2");
}

TEST_F(VqRegistryTest, TheInitialisedFlagOutlivesAFailedOpen) {
    ASSERT_TRUE(registro.CreateKey(kChiave));
    registro.SetStringValue("V", "1");
    EXPECT_FALSE(registro.OpenKey("SOFTWARE\\Manca"));
    const std::string before = fixtures::ReadFile(file);
    EXPECT_EQ(registro.GetStringValue("V", "d"), "d") << "no key is open";
    EXPECT_EQ(registro.GetLong("V", 4), 4);
    registro.SetStringValue("V", "2");
    registro.SetLong("N", 1);
    registro.DeleteValue("V");
    EXPECT_EQ(fixtures::ReadFile(file), before) << "writes have no effect";
    EXPECT_FALSE(registro.CloseKey());
}

TEST_F(VqRegistryTest, AnUnparseableHiveFailsEveryOpenAndReadsGiveDefaults) {
    ASSERT_TRUE(registro.CreateKey(kChiave));
    registro.SetStringValue("FormatiPubblicazione", "0003.0000.0000.0000");
    fixtures::WriteFile(file, "not a hive\n");
    EXPECT_EQ(registro.GetStringValue("FormatiPubblicazione"), "");
    EXPECT_FALSE(registro.OpenKey(kChiave));
    EXPECT_FALSE(registro.CreateKey(kChiave));
    registro.SetStringValue("FormatiPubblicazione", "x");
    EXPECT_EQ(fixtures::ReadFile(file), "not a hive\n");

    VqRegistry nuovo(store);
    EXPECT_FALSE(nuovo.OpenKey(kChiave));
    EXPECT_FALSE(nuovo.CreateKey(kChiave));
    ExpectNotInitialized([&] { nuovo.GetStringValue("FormatiPubblicazione"); }, "new object");
}

TEST_F(VqRegistryTest, NamesAndTextsPassThroughTheAnsiCodePage) {
    ASSERT_TRUE(registro.CreateKey("SOFTWARE\\Città"));
    registro.SetStringValue("Più", "€ ✓");
    EXPECT_EQ(registro.GetStringValue("PIÙ"), "€ ?") << "no ANSI code for the check mark";
    EXPECT_NE(
        fixtures::ReadFile(file).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Città]\n\"Più\"=\"€ ?\""),
        std::string::npos);
}

}  // namespace
}  // namespace support
