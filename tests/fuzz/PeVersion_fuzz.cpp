// PE file versions: any file. Beyond not crashing (every offset is followed only inside the
// file): a version is never made up, it is the one a VS_FIXEDFILEINFO block of the file holds,
// signature 0xFEEF04BD, then the structure version, then the file version's high and low words.
// Input: the file.

#include <cstring>

#include "Fuzz.h"
#include "fixtures/TempDir.h"
#include "platform/PeVersion.h"

namespace {

uint32_t Parola(const uint8_t* at) {
    uint32_t valore = 0;
    std::memcpy(&valore, at, 4);  // x86-64 is little-endian, as PE files are
    return valore;
}

// Whether some VS_FIXEDFILEINFO in the bytes carries `versione`.
bool NelFile(const uint8_t* data, size_t size, const platform::PeFileVersion& versione) {
    const uint32_t alta = uint32_t(versione.Major) << 16 | versione.Minor;
    const uint32_t bassa = uint32_t(versione.Build) << 16 | versione.Revision;
    for (size_t at = 0; at + 16 <= size; ++at) {
        if (Parola(data + at) == 0xFEEF04BD && Parola(data + at + 8) == alta && Parola(data + at + 12) == bassa) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir dir;
    const std::string file = dir.File("programma.exe");
    fixtures::WriteFile(file, std::string(reinterpret_cast<const char*>(data), size));
    const auto versione = platform::PeVersion::Read(file);
    if (versione) fuzz::Verifica(NelFile(data, size, *versione), "the version comes from a fixed file info of the file");
    return 0;
}
