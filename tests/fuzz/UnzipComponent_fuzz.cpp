// Zip archives: any archive, each member described and extracted into a destination that holds
// a symbolic link to a folder beside it. Beyond not crashing: nothing is ever written outside
// the destination (the folder beside it stays empty, the folder around holds only what the
// harness put there), no link is created inside it, and no temporary file is left behind.
// Input: the archive.

#include <algorithm>
#include <filesystem>
#include <set>

#include "Fuzz.h"
#include "fixtures/TempDir.h"
#include "platform/UnzipComponent.h"

namespace {

namespace fs = std::filesystem;
using platform::UnzipComponent;

// Enough members for every path of the component; more only slow the fuzzer down.
constexpr int32_t kMembriProvati = 64;

bool Temporaneo(const fs::path& voce) { return voce.filename().string().starts_with(".~"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir dir;
    const fs::path radice = dir.Path() / "giro";
    const fs::path destinazione = radice / "destinazione";
    const fs::path accanto = radice / "accanto";
    const fs::path archivio = radice / "archivio.zip";
    fs::remove_all(radice);
    fs::create_directories(destinazione);
    fs::create_directories(accanto);
    fs::create_directory_symlink(accanto, destinazione / "collegamento");
    fixtures::WriteFile(archivio, std::string(reinterpret_cast<const char*>(data), size));

    {
        UnzipComponent zip;
        zip.ArchiveFile("\"" + archivio.string() + "\"");
        zip.Destination(destinazione.string());
        zip.Action(UnzipComponent::kActionCount);
        for (int32_t i = 0; i < std::min(zip.MemberCount(), kMembriProvati); ++i) {
            zip.MemberIndex(i);
            zip.Action(UnzipComponent::kActionDescribe);
            zip.Action(UnzipComponent::kActionExtract);
            fuzz::Verifica(zip.ErrorCode() >= UnzipComponent::kErrorNone && zip.ErrorCode() <= UnzipComponent::kErrorTooLarge,
                           "every error code is one the component documents");
        }
    }

    fuzz::Verifica(fs::is_empty(accanto), "nothing is written through a link of the destination");
    std::set<fs::path> intorno;
    for (const auto& voce : fs::directory_iterator(radice)) intorno.insert(voce.path());
    fuzz::Verifica(intorno == std::set<fs::path>{destinazione, accanto, archivio},
                   "nothing is written beside the destination");
    bool nomiTemporanei = false;
    for (auto voce = fs::recursive_directory_iterator(destinazione); voce != fs::recursive_directory_iterator(); ++voce) {
        nomiTemporanei = nomiTemporanei || Temporaneo(voce->path());
        if (voce->is_symlink()) {
            fuzz::Verifica(voce->path() == destinazione / "collegamento" && fs::read_symlink(voce->path()) == accanto,
                           "no link is created in the destination");
            voce.disable_recursion_pending();
        }
    }
    // A member may be named like a temporary itself; only then may one be there.
    const bool nomiComeTemporanei = std::string_view(reinterpret_cast<const char*>(data), size).find(".~") != std::string_view::npos;
    fuzz::Verifica(!nomiTemporanei || nomiComeTemporanei, "no temporary file is left behind");
    return 0;
}
