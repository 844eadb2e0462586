// The resource library's data, sounds and addresses, apart from the strings and pictures that
// the window and the engine use.

#include <filesystem>

#include "platform/Ansi.h"
#include "platform/AtomicFile.h"
#include "platform/Shell.h"
#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace support {

namespace {

// Longest library name, in bytes, that GetDllURL puts into an address: a name of 256 bytes still
// gets one, a name of 257 gets an empty string.
constexpr size_t kLunghezzaMassimaUrl = 256;

/// Replaces `percorso` with `dati` whole, so a failure leaves whatever was there. 0 or the
/// error's number.
int32_t ScriviIntero(const std::string& percorso, const std::vector<unsigned char>& dati) {
    platform::AtomicFile file(percorso, 0666, platform::AtomicFile::Durability::Synced);
    int codice = file.Write(std::string_view(reinterpret_cast<const char*>(dati.data()), dati.size()));
    // The commit follows only a write that returned 0, so incomplete data does not take the place
    // of the old file. After this line `codice` holds the first failure of the two steps.
    if (codice == 0) codice = file.Commit();
    return codice == 0 ? 0 : platform::NumeroErroreFile(codice);
}

// Strips blanks from both ends and nothing else: tabs stay. For " CFG " the first other character
// is at 1 and the last at 3, so three characters are copied from 1. Text made of blanks alone
// gives an empty string, tested first because there is no position to cut from.
std::string SenzaSpazi(const std::string& testo) {
    const size_t inizio = testo.find_first_not_of(' ');
    if (inizio == std::string::npos) return {};
    return testo.substr(inizio, testo.find_last_not_of(' ') - inizio + 1);
}

}  // namespace

// Both failures are recorded through Registra and return an empty vector. An empty result
// therefore does not tell a missing resource from one without bytes; SaveDllData treats the two
// alike.
std::vector<unsigned char> VqRnWebUpdateResDll::LoadDllData(int32_t Index,
                                                            const std::string& ResFormat) {
    const auto nome = NomeIntero(Index);
    const platform::ResourceId tipo(ResFormat);
    // The order of the tests matters: the library and the name are dereferenced by the last one
    // only after the first two have found them present.
    if (!mobjLibreria || !nome || !mobjLibreria->Contains(tipo, *nome)) {
        Registra(326, "Custom resource with Identifier " + std::to_string(Index) + " not found.");
        return {};
    }
    const auto dati = mobjLibreria->Find(tipo, *nome);
    if (!dati) {
        Registra(31037, "Error loading from file");
        return {};
    }
    return std::vector<unsigned char>(dati->begin(), dati->end());
}

std::string VqRnWebUpdateResDll::LoadDllText(int16_t Index, const std::string& ResFormat) {
    const std::vector<unsigned char> dati = LoadDllData(Index, ResFormat);
    return platform::Ansi::ToUtf8(
        std::string_view(reinterpret_cast<const char*>(dati.data()), dati.size()));
}

// Returns 0 without reading the resource when the file exists and `Overwrite` is false. Otherwise
// it returns 326 for a missing or empty resource, or the result of ScriviIntero.
int32_t VqRnWebUpdateResDll::SaveDllData(int16_t Id, const std::string& FileName,
                                         const std::string& ResFormat, bool Overwrite) {
    int32_t numero = 0;
    std::error_code errore;
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // absent, and the write is tried.
    const bool esiste = std::filesystem::exists(FileName, errore);
    if (!esiste || Overwrite) {
        // The data is read before the old file goes, so a missing resource destroys nothing.
        const std::vector<unsigned char> dati = LoadDllData(Id, ResFormat);
        numero = IsArrayEmpty(dati) ? 326 : ScriviIntero(FileName, dati);
    }
    // The outcome travels in the return value alone, so the current error is cleared on every way
    // out, the skipped write included.
    platform::ErroreCorrente().Clear();
    return numero;
}

// Unlike LoadDllData it records no error: a missing library, name or sound, and an empty sound,
// just give false.
bool VqRnWebUpdateResDll::PlayWave(int32_t Index) {
    const auto nome = NomeIntero(Index);
    if (!mobjLibreria || !nome) return false;
    const auto suono = mobjLibreria->Find("WAVE", *nome);
    if (!suono || suono->empty()) return false;
    return platform::Shell::Start(mstrLettoreAudio, *suono);
}

std::string VqRnWebUpdateResDll::GetDllURL(int16_t Index, const std::string& ResFormat) const {
    if (mstrDllName.empty() || mstrDllName.size() > kLunghezzaMassimaUrl) return {};
    return "RES://" + mstrDllName + "/" + SenzaSpazi(ResFormat) + "/" + std::to_string(Index);
}

bool VqRnWebUpdateResDll::IsArrayEmpty(const std::vector<unsigned char>& Array) {
    return Array.empty();
}

std::string VqRnWebUpdateResDll::LettoreAudio() const { return mstrLettoreAudio; }

void VqRnWebUpdateResDll::LettoreAudio(const std::string& Nuovo_LettoreAudio) {
    mstrLettoreAudio = Nuovo_LettoreAudio;
}

}  // namespace support
