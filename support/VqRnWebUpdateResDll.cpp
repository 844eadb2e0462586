#include "support/VqRnWebUpdateResDll.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/Ansi.h"
#include "platform/ProgramPath.h"
#include "platform/Shell.h"
#include "platform/VqErrore.h"

namespace support {

namespace {

constexpr int32_t kTipoBitmap = 0;
constexpr int32_t kTipoIcona = 1;
constexpr int32_t kTipoCursore = 2;
constexpr size_t kLunghezzaMassimaUrl = 256;

void Registra(int32_t numero, const std::string& descrizione) {
    platform::ErroreCorrente().Registra(numero, platform::TitoloApplicazione(), descrizione);
}

/// An identifier used as an integer resource name: only 16-bit values name a resource.
std::optional<platform::ResourceId> NomeIntero(int32_t id) {
    if (id < 0 || id > 0xFFFF) return std::nullopt;
    return std::optional<platform::ResourceId>(std::in_place, uint16_t(id));
}

/// The run-time's number for a failed file operation.
int32_t NumeroErroreFile(int codice) {
    switch (codice) {
        case ENOENT:
        case ENOTDIR: return 76;
        case EACCES:
        case EPERM:
        case EROFS: return 70;
        case ENOSPC:
        case EDQUOT: return 61;
        default: return 75;
    }
}

/// Writes `dati` to a sibling temporary file and renames it over `percorso`, so a failure
/// leaves whatever was there. 0 or the error's number.
int32_t ScriviIntero(const std::string& percorso, const std::vector<unsigned char>& dati) {
    static std::atomic<unsigned> contatore{0};
    std::string temporaneo;
    int fd = -1;
    for (int tentativo = 0; fd < 0 && tentativo < 100; ++tentativo) {
        temporaneo = percorso + ".vqrn-" + std::to_string(getpid()) + "-" + std::to_string(contatore++);
        fd = ::open(temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return NumeroErroreFile(errno);
    }
    if (fd < 0) return 75;
    int codice = 0;
    for (size_t scritti = 0; codice == 0 && scritti < dati.size();) {
        const ssize_t n = ::write(fd, dati.data() + scritti, dati.size() - scritti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) codice = n < 0 ? errno : EIO;
        else scritti += size_t(n);
    }
    if (codice == 0 && ::fsync(fd) != 0) codice = errno;
    if (::close(fd) != 0 && codice == 0) codice = errno;
    if (codice == 0 && std::rename(temporaneo.c_str(), percorso.c_str()) != 0) codice = errno;
    if (codice != 0) {
        ::unlink(temporaneo.c_str());
        return NumeroErroreFile(codice);
    }
    return 0;
}

std::string SenzaSpazi(const std::string& testo) {
    const size_t inizio = testo.find_first_not_of(' ');
    if (inizio == std::string::npos) return {};
    return testo.substr(inizio, testo.find_last_not_of(' ') - inizio + 1);
}

}  // namespace

VqRnWebUpdateResDll::VqRnWebUpdateResDll() {
    // The library is the program's own file, loaded a second time as a data source.
    DllName(platform::ProgramPath::ExecutableFile());
}

std::string VqRnWebUpdateResDll::LoadDllString(int32_t Index, int32_t* /*length*/) const {
    if (Index >= 0) {
        if (auto text = platform::ResourceFile::OwnExecutable().String(uint32_t(Index))) {
            return *text;
        }
    }
    return "Manca la risora: " + std::to_string(Index) + " " + platform::TitoloApplicazione();
}

std::string VqRnWebUpdateResDll::DllName() const { return mstrDllName; }

void VqRnWebUpdateResDll::DllName(const std::string& Nuovo_DllName) {
    mobjLibreria.reset();
    mstrDllName.clear();
    mobjLibreria = platform::ResourceFile::LoadLibrary(Nuovo_DllName);
    if (mobjLibreria) {
        mstrDllName = Nuovo_DllName;
    } else {
        Registra(48, "Error in loading DLL: " + Nuovo_DllName);
    }
}

std::optional<StdPicture> VqRnWebUpdateResDll::LoadDllPicture(int32_t Id, int32_t PictureType,
                                                              int32_t Size) {
    const auto nome = NomeIntero(Id);
    std::optional<platform::ResourceImage> immagine;
    bool presente = false;
    int32_t tipo = StdPicture::kIcon;
    if (mobjLibreria && nome) {
        using platform::ResourceType::GroupCursor;
        using platform::ResourceType::GroupIcon;
        switch (PictureType) {
            case kTipoBitmap:
                presente = mobjLibreria->Contains(platform::ResourceType::Bitmap, *nome);
                immagine = mobjLibreria->Bitmap(*nome);
                tipo = StdPicture::kBitmap;
                break;
            case kTipoIcona:
                presente = mobjLibreria->Contains(GroupIcon, *nome);
                immagine = mobjLibreria->Icon(*nome, Size);
                break;
            case kTipoCursore:
                presente = mobjLibreria->Contains(GroupCursor, *nome);
                immagine = mobjLibreria->Cursor(*nome);
                break;
            default:
                break;
        }
    }
    if (!presente) {
        Registra(326, "Picture resource with Identifier " + std::to_string(Id) + " not found.");
        return std::nullopt;
    }
    if (!immagine) {
        Registra(481, "InvalId Picture");
        return std::nullopt;
    }
    return StdPicture{tipo, immagine->Width, immagine->Height, std::move(immagine->File)};
}

std::optional<StdPicture> VqRnWebUpdateResDll::LoadDllIcon(int32_t Index, int32_t Size) {
    return LoadDllPicture(Index, kTipoIcona, Size);
}

std::optional<StdPicture> VqRnWebUpdateResDll::LoadDllBitmap(int32_t Index) {
    return LoadDllPicture(Index, kTipoBitmap, 0);
}

std::optional<StdPicture> VqRnWebUpdateResDll::LoadDllCursor(int32_t Index) {
    return LoadDllPicture(Index, kTipoCursore, 0);
}

std::vector<unsigned char> VqRnWebUpdateResDll::LoadDllData(int32_t Index,
                                                            const std::string& ResFormat) {
    const auto nome = NomeIntero(Index);
    const platform::ResourceId tipo(ResFormat);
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

int32_t VqRnWebUpdateResDll::SaveDllData(int16_t Id, const std::string& FileName,
                                         const std::string& ResFormat, bool Overwrite) {
    int32_t numero = 0;
    std::error_code errore;
    const bool esiste = std::filesystem::exists(FileName, errore);
    if (!esiste || Overwrite) {
        // The data is read before the old file goes, so a missing resource destroys nothing.
        const std::vector<unsigned char> dati = LoadDllData(Id, ResFormat);
        numero = IsArrayEmpty(dati) ? 326 : ScriviIntero(FileName, dati);
    }
    platform::ErroreCorrente().Clear();
    return numero;
}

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
