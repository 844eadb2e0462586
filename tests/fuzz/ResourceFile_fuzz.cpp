// Resource files: any bytes, read as a compiled .res, as that .res inside an ELF library's
// vqres section, and as a library file of their own (a PE file, an ELF file). Beyond not
// crashing (no read outside the bytes): what Find gives is listed by Contains, strings are
// UTF-8, every picture is a whole image file (a bitmap file whose header counts its bytes, an
// icon file of one image whose entry counts its bytes), and the library that carries a .res
// answers every lookup as the .res does; a .res with any resource is never refused inside one.
// Input: the bytes.

#include <elf.h>

#include <cstring>
#include <optional>

#include "Fuzz.h"
#include "fixtures/TempDir.h"
#include "platform/ResourceFile.h"
#include "platform/Text.h"

namespace {

using platform::ResourceFile;
using platform::ResourceId;
namespace ResourceType = platform::ResourceType;

const std::vector<ResourceId>& Tipi() {
    static const std::vector<ResourceId> tipi = {
        ResourceType::Cursor,   ResourceType::Bitmap,      ResourceType::Icon,      ResourceType::String,
        ResourceType::RcData,   ResourceType::GroupCursor, ResourceType::GroupIcon, ResourceId(uint16_t(16)),
        ResourceId("WAVE"),     ResourceId("#2"),          ResourceId("A")};
    return tipi;
}

// The names the program asks for, and a few more ordinals and text names.
const std::vector<ResourceId>& Nomi() {
    static const std::vector<ResourceId> nomi = [] {
        std::vector<ResourceId> n;
        for (uint16_t id = 0; id <= 8; ++id) n.emplace_back(id);
        for (uint16_t id : {101, 102, 103, 104, 116, 117, 119, 120, 227, 0xFFFF}) n.emplace_back(id);
        for (const char* nome : {"A", "a", "#101", "ICONA"}) n.emplace_back(std::string_view(nome));
        return n;
    }();
    return nomi;
}

uint32_t Parola(const std::vector<unsigned char>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void VerificaIcona(const std::optional<platform::ResourceImage>& icona) {
    if (!icona) return;
    const auto& f = icona->File;
    fuzz::Verifica(f.size() >= 22 && f[0] == 0 && f[1] == 0 && f[2] == 1 && f[4] == 1 && f[5] == 0,
                   "an icon is an icon file of one image");
    fuzz::Verifica(Parola(f, 14) == f.size() - 22 && Parola(f, 18) == 22, "an icon file's entry counts its image");
    fuzz::Verifica(icona->Width > 0 && icona->Height > 0, "an icon has a size");
}

// Every lookup of the query set, checked for its own properties; each answer in one text, so
// that two files can be compared.
std::string Risposte(const ResourceFile& file) {
    std::string risposte;
    for (const ResourceId& tipo : Tipi()) {
        for (const ResourceId& nome : Nomi()) {
            const auto dati = file.Find(tipo, nome);
            const bool elencato = file.Contains(tipo, nome);
            fuzz::Verifica(!dati || elencato, "what Find gives is listed by Contains");
            risposte += elencato ? (dati ? "+" + std::string(dati->begin(), dati->end()) : "?") : "-";
        }
    }
    for (uint32_t id = 0; id < 260; ++id) {
        const auto testo = file.String(id);
        fuzz::Verifica(!testo || platform::Text::IsValidUtf8(*testo), "strings are UTF-8");
        risposte += testo ? "+" + *testo : "-";
    }
    for (const ResourceId& nome : Nomi()) {
        if (const auto bitmap = file.Bitmap(nome)) {
            const auto& f = bitmap->File;
            fuzz::Verifica(f.size() >= 26 && f[0] == 'B' && f[1] == 'M' && Parola(f, 2) == f.size() &&
                               Parola(f, 10) <= f.size(),
                           "a bitmap is a bitmap file that counts its bytes");
            fuzz::Verifica(bitmap->Width > 0 && bitmap->Height > 0, "a bitmap has a size");
            risposte += std::string(f.begin(), f.end());
        }
        for (int32_t lato : {0, 16, 48, 256}) VerificaIcona(file.Icon(nome, lato));
        VerificaIcona(file.Cursor(nome));
    }
    return risposte;
}

bool HaRisorse(const ResourceFile& file) {
    for (const ResourceId& tipo : Tipi()) {
        for (const ResourceId& nome : Nomi()) {
            if (file.Contains(tipo, nome)) return true;
        }
    }
    return false;
}

// A minimal ELF64 file whose one section, vqres, holds `res`, as the program carries its own.
std::string LibreriaElf(std::string_view res) {
    constexpr std::string_view kNomi("\0vqres\0.shstrtab\0", 17);
    Elf64_Ehdr testa{};
    std::memcpy(testa.e_ident, ELFMAG, SELFMAG);
    testa.e_ident[EI_CLASS] = ELFCLASS64;
    testa.e_ident[EI_DATA] = ELFDATA2LSB;
    testa.e_ident[EI_VERSION] = EV_CURRENT;
    testa.e_type = ET_DYN;
    testa.e_machine = EM_X86_64;
    testa.e_version = EV_CURRENT;
    testa.e_ehsize = sizeof(Elf64_Ehdr);
    testa.e_shentsize = sizeof(Elf64_Shdr);
    testa.e_shnum = 3;
    testa.e_shstrndx = 2;
    const size_t risorse = sizeof testa, nomi = risorse + res.size();
    testa.e_shoff = (nomi + kNomi.size() + 7) / 8 * 8;
    Elf64_Shdr sezioni[3]{};
    sezioni[1] = {.sh_name = 1, .sh_type = SHT_PROGBITS, .sh_flags = SHF_ALLOC, .sh_offset = risorse, .sh_size = res.size()};
    sezioni[2] = {.sh_name = 7, .sh_type = SHT_STRTAB, .sh_offset = nomi, .sh_size = kNomi.size()};
    std::string file(reinterpret_cast<const char*>(&testa), sizeof testa);
    file += res;
    file += kNomi;
    file.resize(testa.e_shoff, '\0');
    file.append(reinterpret_cast<const char*>(sezioni), sizeof sezioni);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir dir;
    const std::string_view byte(reinterpret_cast<const char*>(data), size);

    const ResourceFile res(std::span<const unsigned char>(data, size));
    const std::string risposte = Risposte(res);
    fixtures::WriteFile(dir.File("libreria.so"), LibreriaElf(byte));
    const auto libreria = ResourceFile::LoadLibrary(dir.File("libreria.so"));
    fuzz::Verifica(libreria.has_value() || !HaRisorse(res), "a library carrying a .res with resources loads");
    if (libreria) fuzz::Verifica(Risposte(*libreria) == risposte, "a library answers as the .res it carries");

    fixtures::WriteFile(dir.File("file.dll"), std::string(byte));
    if (const auto propria = ResourceFile::LoadLibrary(dir.File("file.dll"))) Risposte(*propria);
    return 0;
}
