#pragma once

#include "engine/Servizi.h"
#include "platform/FileSystem.h"
#include "platform/RegistryStore.h"
#include "support/Comuni.h"
#include "support/VqFileIni.h"
#include "support/VqRnWebUpdateResDll.h"

namespace engine {

/// The real services of one program: the file system, the INI object keyed with the
/// deployment's ChiaveIni and SemeGeneratore, the resource library of the running executable,
/// the registry hive of FileRegistro, the timers of `loop`, and factories of libcurl transfers,
/// the installer over FileProdottiInstallati and libzip components. `loop`, `orologio` and
/// `distribuzione` must outlive it.
class ServiziProgramma {
public:
    ServiziProgramma(platform::MessageLoop& loop, platform::Clock& orologio,
                     const support::ImpostazioniDistribuzione& distribuzione);
    ServiziProgramma(const ServiziProgramma&) = delete;
    ServiziProgramma& operator=(const ServiziProgramma&) = delete;

    const engine::Servizi& Servizi() const { return mobjServizi; }

private:
    support::Comuni mobjComuni;
    platform::FileSystem mobjFso;
    support::VqFileIni mobjFileIni;
    support::VqRnWebUpdateResDll mobjResDll;
    platform::RegistryStore mobjRegistro;
    engine::Servizi mobjServizi;
};

}  // namespace engine
