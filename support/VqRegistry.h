#pragma once

#include <cstdint>
#include <string>

#include "platform/RegistryStore.h"

namespace support {

/// One open registry key: opens or creates a key under a parent key, reads and writes 32-bit
/// numbers and the three kinds of text values, and closes the key when done or destroyed.
/// Names and texts pass through the ANSI code page, as the ANSI registry functions take them.
///
/// Every value operation throws VqErrore 1777 (source "Class VqRegistry not Initialized.") until
/// a first OpenKey or CreateKey succeeds; after that, with no key open, reads give their
/// defaults and writes do nothing. Writes report no outcome.
class VqRegistry {
public:
    /// Works on `store`, the program's HKEY_LOCAL_MACHINE, which must outlive the object.
    explicit VqRegistry(platform::RegistryStore& store);
    ~VqRegistry();
    VqRegistry(const VqRegistry&) = delete;
    VqRegistry& operator=(const VqRegistry&) = delete;

    /// False when no key is open or closing fails (the handle is then kept).
    bool CloseKey();
    /// Closes the current key, then creates `KeyName` under `hKey` or opens it when it exists.
    bool CreateKey(const std::string& KeyName, platform::RegKey hKey = platform::kHkeyLocalMachine);
    void DeleteValue(const std::string& Value);
    void SetLong(const std::string& Value, int32_t nData);
    void SetStringValue(const std::string& Value, const std::string& sData);
    /// `sData` carries the zeros between the strings and after the last one; the zero appended
    /// here completes the double terminator.
    void SetMultiStringValue(const std::string& Value, const std::string& sData);
    void SetExpandStringValue(const std::string& Value, const std::string& sData);
    /// `nDefault` when the value is missing, is not a REG_DWORD or cannot be read.
    int32_t GetLong(const std::string& Value, int32_t nDefault = 0) const;
    /// `sDefault` when the value is missing, of another type, empty or unreadable.
    std::string GetStringValue(const std::string& Value, const std::string& sDefault = {}) const;
    /// The zeros between the strings and after the last one stay in the text.
    std::string GetMultiStringValue(const std::string& Value,
                                    const std::string& sDefault = {}) const;
    /// Environment references come back as stored, not expanded.
    std::string GetExpandStringValue(const std::string& Value,
                                     const std::string& sDefault = {}) const;
    /// Closes the current key, then opens `KeyName` under `hKey`; false when it does not exist
    /// or cannot be opened.
    bool OpenKey(const std::string& KeyName, platform::RegKey hKey = platform::kHkeyLocalMachine);

private:
    void CheckInitialized() const;
    void SetText(const std::string& Value, uint32_t type, const std::string& sData);
    std::string GetText(const std::string& Value, uint32_t type, const std::string& sDefault) const;

    platform::RegistryStore& mobjStore;
    platform::RegKey mhKey = 0;
    bool mblnInitialized = false;
};

}  // namespace support
