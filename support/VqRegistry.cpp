/*
 * Holds one registry key at a time in a store owned by the caller and reads typed values from it.
 * OpenKey and CreateKey put the handle in mhKey and set mblnInitialized, which the value reads
 * check before asking the store. Each read takes two queries, first for type and size, then for
 * the data, and falls back to the caller's default when either fails.
 */
#include "support/VqRegistry.h"

#include "platform/Ansi.h"
#include "platform/VqErrore.h"

namespace support {

namespace {

using platform::RegistryStore;

// Query, set value, create sub-key, enumerate sub-keys, notify, create link.
constexpr uint32_t kAccess = 0x3F;

}  // namespace

VqRegistry::VqRegistry(platform::RegistryStore& store) : mobjStore(store) {}

VqRegistry::~VqRegistry() { CloseKey(); }

bool VqRegistry::CloseKey() {
    if (mhKey == 0) return false;
    // The handle is cleared only after a successful close, so a failed close can be tried again.
    if (mobjStore.CloseKey(mhKey) != RegistryStore::kErrorSuccess) return false;
    mhKey = 0;
    return true;
}

bool VqRegistry::CreateKey(const std::string& KeyName, platform::RegKey hKey) {
    // Must come first, because the call below writes the new handle over mhKey. The previous key
    // is therefore given up even when the new one cannot be created.
    CloseKey();
    if (mobjStore.CreateKey(hKey, platform::Ansi::FromUtf8(KeyName), kAccess, &mhKey) !=
        RegistryStore::kErrorSuccess) {
        return false;
    }
    mblnInitialized = true;
    return true;
}

bool VqRegistry::OpenKey(const std::string& KeyName, platform::RegKey hKey) {
    CloseKey();
    if (mobjStore.OpenKey(hKey, platform::Ansi::FromUtf8(KeyName), kAccess, &mhKey) !=
        RegistryStore::kErrorSuccess) {
        return false;
    }
    mblnInitialized = true;
    return true;
}

int32_t VqRegistry::GetLong(const std::string& Value, int32_t nDefault) const {
    CheckInitialized();
    const std::string name = platform::Ansi::FromUtf8(Value);
    uint32_t type = 0;
    uint32_t size = 0;
    // A null buffer asks for type and size only, so a value of another type is rejected before its
    // data is read.
    if (mobjStore.QueryValue(mhKey, name, &type, nullptr, &size) != RegistryStore::kErrorSuccess ||
        type != RegistryStore::kRegDword) {
        return nDefault;
    }
    unsigned char bytes[4] = {};
    // The first query left the stored size here; it must again state the room in the buffer.
    size = sizeof bytes;
    if (mobjStore.QueryValue(mhKey, name, nullptr, reinterpret_cast<char*>(bytes), &size) !=
        RegistryStore::kErrorSuccess) {
        return nDefault;
    }
    // The lowest byte comes first: 10 27 00 00 in hexadecimal gives 10000, and four FF bytes give
    // -1. The top byte is widened to unsigned before the shift, as it could otherwise reach the
    // sign bit of an int.
    return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

std::string VqRegistry::GetStringValue(const std::string& Value,
                                       const std::string& sDefault) const {
    return GetText(Value, RegistryStore::kRegSz, sDefault);
}

std::string VqRegistry::GetMultiStringValue(const std::string& Value,
                                            const std::string& sDefault) const {
    return GetText(Value, RegistryStore::kRegMultiSz, sDefault);
}

std::string VqRegistry::GetExpandStringValue(const std::string& Value,
                                             const std::string& sDefault) const {
    return GetText(Value, RegistryStore::kRegExpandSz, sDefault);
}

void VqRegistry::CheckInitialized() const {
    // Tests the flag, not the handle: CloseKey leaves the flag set, so reads after a close do not
    // throw.
    if (!mblnInitialized) throw platform::VqErrore(1777, "Class VqRegistry not Initialized.");
}

// The stored type must match exactly, so an expandable text asked for as a plain string gives
// sDefault. One final zero is dropped: a multi-string of "a", zero, "b", zero, zero keeps the zero
// after "b", and a value holding just a zero gives "" rather than sDefault.
std::string VqRegistry::GetText(const std::string& Value, uint32_t type,
                                const std::string& sDefault) const {
    CheckInitialized();
    const std::string name = platform::Ansi::FromUtf8(Value);
    uint32_t found = 0;
    uint32_t size = 0;
    if (mobjStore.QueryValue(mhKey, name, &found, nullptr, &size) != RegistryStore::kErrorSuccess ||
        found != type || size == 0) {
        return sDefault;
    }
    std::string buffer(size, '\0');
    // The size is tested again because the value may have become empty since the first query, and
    // buffer.back() needs at least one character.
    if (mobjStore.QueryValue(mhKey, name, nullptr, buffer.data(), &size) !=
            RegistryStore::kErrorSuccess ||
        size == 0) {
        return sDefault;
    }
    // The size of the read, not of the first question: another process may have written since.
    buffer.resize(size);
    // Only a terminating zero is dropped; a value stored without one keeps its last character.
    if (buffer.back() == '\0') buffer.pop_back();
    return platform::Ansi::ToUtf8(buffer);
}

}  // namespace support
