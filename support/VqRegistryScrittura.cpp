// The registry writes of VqRegistry, apart because the program itself only reads the hive:
// they complete the class for whoever prepares one.

#include "platform/Ansi.h"
#include "support/VqRegistry.h"

namespace support {

using platform::RegistryStore;

void VqRegistry::DeleteValue(const std::string& Value) {
    CheckInitialized();
    mobjStore.DeleteValue(mhKey, platform::Ansi::FromUtf8(Value));
}

void VqRegistry::SetLong(const std::string& Value, int32_t nData) {
    CheckInitialized();
    const auto number = static_cast<uint32_t>(nData);
    const char bytes[4] = {static_cast<char>(number), static_cast<char>(number >> 8),
                           static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
    mobjStore.SetValue(mhKey, platform::Ansi::FromUtf8(Value), RegistryStore::kRegDword,
                       std::string_view(bytes, sizeof bytes));
}

void VqRegistry::SetStringValue(const std::string& Value, const std::string& sData) {
    SetText(Value, RegistryStore::kRegSz, sData);
}

void VqRegistry::SetMultiStringValue(const std::string& Value, const std::string& sData) {
    SetText(Value, RegistryStore::kRegMultiSz, sData);
}

void VqRegistry::SetExpandStringValue(const std::string& Value, const std::string& sData) {
    SetText(Value, RegistryStore::kRegExpandSz, sData);
}

void VqRegistry::SetText(const std::string& Value, uint32_t type, const std::string& sData) {
    CheckInitialized();
    // The byte count is that of the converted text with its zero, whatever the code page.
    mobjStore.SetValue(mhKey, platform::Ansi::FromUtf8(Value), type,
                       platform::Ansi::FromUtf8(sData) + '\0');
}

}  // namespace support
