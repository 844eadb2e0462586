#include "support/CartellaImpostazioni.h"

#include "platform/ProgramPath.h"

// Set by the build (VQRN_SYSTEM_PACKAGE); empty for the program's own folder.
#ifndef VQRN_CARTELLA_IMPOSTAZIONI
#error "VQRN_CARTELLA_IMPOSTAZIONI is set by support/CMakeLists.txt"
#endif

namespace support {

namespace {
constexpr std::string_view kFissata = VQRN_CARTELLA_IMPOSTAZIONI;
}

std::string CartellaImpostazioni(std::string_view fissata, const std::string& cartellaProgramma) {
    return fissata.empty() ? cartellaProgramma : std::string(fissata);
}

std::string CartellaImpostazioni() {
    return CartellaImpostazioni(kFissata, platform::ProgramPath::ProgramFolder());
}

}  // namespace support
