#pragma once

#include <utility>

#include "engine/Servizi.h"
#include "engine/ServiziProgramma.h"
#include "fixtures/InstallerScriptato.h"
#include "fixtures/TrasferimentoScriptato.h"
#include "platform/FileSystem.h"

namespace engine {

/// Which outside services an engine test meets for real: the libcurl transfer instead of the
/// scripted one, the installer over the deployment's products file instead of the scripted one.
struct ScelteServizi {
    bool httpReale = false;
    bool installerReale = false;
};
inline constexpr ScelteServizi kHttpReale{.httpReale = true};
inline constexpr ScelteServizi kInstallerReale{.installerReale = true};

/// The services of an engine test over the test's loop and clock: the program's own timers,
/// file system (its set replacements meeting `guasti`), INI object (keyed as the deployment
/// says), string table, registry hive of the deployment's FileRegistro and libzip components,
/// with HTTP transfers that play `copione` and an installer that answers from `installer`,
/// unless `scelte` asks for the real ones.
/// `loop`, `orologio` and `distribuzione` must outlive it.
class ServiziProva {
public:
    ServiziProva(platform::MessageLoop& loop, platform::Clock& orologio,
                 const support::ImpostazioniDistribuzione& distribuzione, ScelteServizi scelte = {});
    ServiziProva(const ServiziProva&) = delete;
    ServiziProva& operator=(const ServiziProva&) = delete;

    const engine::Servizi& Servizi() const { return mobjServizi; }
    /// Replaces the zip components of the unpacking steps from the next one on.
    void CreaUnzip(engine::Servizi::FabbricaUnzip fabbrica) { mobjServizi.CreaUnzip = std::move(fabbrica); }

    fixtures::CopioneHttp copione;
    fixtures::TabelleInstaller installer;
    /// What the file system's set replacements meet: none until a test sets it.
    platform::ReplacementSet::Faults guasti;

private:
    ServiziProgramma mobjReali;
    platform::FileSystem mobjFso;
    engine::Servizi mobjServizi;
};

}  // namespace engine
