/*
 * Fetches texts and pictures from program resources and records picture and library failures as
 * the current error instead of throwing. Texts come from the executable's own table, pictures from
 * mobjLibreria, which the constructor loads and DllName can replace. The icon, bitmap and cursor
 * loaders all go through LoadDllPicture, which separates a missing resource from an unusable one.
 */
#include "support/VqRnWebUpdateResDll.h"

#include "platform/Ansi.h"
#include "platform/ProgramPath.h"
#include "platform/VqErrore.h"

namespace support {

namespace {

// These are the PictureType values callers pass, not those of StdPicture::Type: an icon is 1 here
// and 3 there.
constexpr int32_t kTipoBitmap = 0;
constexpr int32_t kTipoIcona = 1;
constexpr int32_t kTipoCursore = 2;

}  // namespace

void VqRnWebUpdateResDll::Registra(int32_t numero, const std::string& descrizione) {
    platform::ErroreCorrente().Registra(numero, platform::TitoloApplicazione(), descrizione);
}

std::optional<platform::ResourceId> VqRnWebUpdateResDll::NomeIntero(int32_t id) {
    // Checked before the narrowing, which would turn 65537 into 1 and name a different resource.
    if (id < 0 || id > 0xFFFF) return std::nullopt;
    return std::optional<platform::ResourceId>(std::in_place, uint16_t(id));
}

VqRnWebUpdateResDll::VqRnWebUpdateResDll() {
    // The library is the program's own file, loaded a second time as a data source.
    DllName(platform::ProgramPath::ExecutableFile());
}

std::string VqRnWebUpdateResDll::LoadDllString(int32_t Index, int32_t* /*length*/) const {
    // A negative index would become a large unsigned id in the cast, so it goes straight to the
    // fallback text.
    if (Index >= 0) {
        if (auto text = platform::ResourceFile::OwnExecutable().String(uint32_t(Index))) {
            return *text;
        }
    }
    return "Manca la risora: " + std::to_string(Index) + " " + platform::TitoloApplicazione();
}

std::string VqRnWebUpdateResDll::DllName() const { return mstrDllName; }

void VqRnWebUpdateResDll::DllName(const std::string& Nuovo_DllName) {
    // The old library goes before the new one is tried, so a failed load never leaves the old one
    // in use. Nuovo_DllName must not refer to mstrDllName, which is emptied before the name is
    // used; DllName() returns a copy, so its result can be passed.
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
    // Kept apart from immagine so that a resource that exists but does not decode gives 481, not
    // 326.
    bool presente = false;
    // Only the bitmap case changes this, so cursors are returned as icons.
    int32_t tipo = StdPicture::kIcon;
    // Without a library, or with an id outside 16 bits, presente stays false and the lookup ends
    // as 326, as for an unknown PictureType.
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
    // The size is read only for icons, so the 0 passed here and for cursors has no effect.
    return LoadDllPicture(Index, kTipoBitmap, 0);
}

std::optional<StdPicture> VqRnWebUpdateResDll::LoadDllCursor(int32_t Index) {
    return LoadDllPicture(Index, kTipoCursore, 0);
}

}  // namespace support
