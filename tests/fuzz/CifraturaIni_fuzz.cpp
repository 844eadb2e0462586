// Encrypted INI values: any key, seed and value, and any stored text. Beyond not crashing:
// Stretch gives n + (n + 2) / 3 characters from ";" to "z" that Shrink turns back into the
// bytes, DoXor undoes itself, a value written with WriteIniEncrypted reads back with
// ReadIniEncrypted and counts as readable when it is text without control characters, and a
// stored text that was never encrypted reads as some text or raises VqErrore 5, nothing else;
// the readability check never raises, and what it accepts decrypts without error.
// Input: 2 bytes of seed, 1 byte of key length, the key, then the value (ANSI bytes).

#include <cstring>
#include <filesystem>

#include "Fuzz.h"
#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/VqErrore.h"
#include "support/CifraturaIni.h"
#include "support/VqFileIni.h"

namespace {

namespace Cifratura = support::CifraturaIni;

// Large enough that no stretched value of a fuzz input is cut by the reader's buffer.
constexpr int16_t kLunghezza = 32767;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir dir;
    if (size < 3 || size - 3 < data[2]) return 0;
    uint16_t bitSeme = 0;
    std::memcpy(&bitSeme, data, 2);
    const auto seme = static_cast<int16_t>(-1 - (bitSeme & 0x7FFF));  // the seed is always negative
    const std::string chiave(reinterpret_cast<const char*>(data + 3), data[2]);
    const std::string valore(reinterpret_cast<const char*>(data + 3 + data[2]), size - 3 - data[2]);

    const std::string steso = Cifratura::Stretch(valore);
    fuzz::Verifica(steso.size() == valore.size() + (valore.size() + 2) / 3, "Stretch gives 4 characters for 3 bytes");
    fuzz::Verifica(steso.find_first_not_of(";<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz") ==
                       std::string::npos,
                   "Stretch gives characters from ; to z");
    fuzz::Verifica(Cifratura::Shrink(steso) == valore, "Shrink undoes Stretch");
    fuzz::Verifica(Cifratura::FormaStretch(steso), "what Stretch gives is in the stored form");
    fuzz::Verifica(Cifratura::DoXor(Cifratura::DoXor(valore, chiave, seme), chiave, seme) == valore,
                   "DoXor undoes itself");

    const std::string file = dir.File("cifrato.ini");
    support::VqFileIni ini(seme);
    ini.KeyString(platform::Ansi::ToUtf8(chiave));
    if (!chiave.empty() && !valore.empty()) {
        std::filesystem::remove(file);
        const std::string testo = platform::Ansi::ToUtf8(valore);
        ini.WriteIniEncrypted(file, "Server web update", "HttpPassword", testo);
        fuzz::Verifica(ini.ReadIniEncrypted(file, "Server web update", "HttpPassword", "", kLunghezza) == testo,
                       "an encrypted value reads back");
        if (Cifratura::TestoDecifrato(platform::Ansi::FromUtf8(testo))) {
            fuzz::Verifica(ini.IsEncryptedReadable(file, "Server web update", "HttpPassword", "", kLunghezza),
                           "a typed value written with the key counts as readable");
        }
    }

    // The value as a text that someone stored by hand.
    if (valore.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return 0;
    fixtures::WriteFile(file, "[Server web update]\r\nHttpPassword=" + valore + "\r\n");
    if (ini.IsEncryptedReadable(file, "Server web update", "HttpPassword", "", kLunghezza)) {
        ini.ReadIniEncrypted(file, "Server web update", "HttpPassword", "", kLunghezza);  // raises nothing
    }
    try {
        ini.ReadIniEncrypted(file, "Server web update", "HttpPassword", "", kLunghezza);
    } catch (const platform::VqErrore& errore) {
        fuzz::Verifica(errore.Numero() == 5, "a stored text that cannot be decrypted raises error 5");
    }
    return 0;
}
