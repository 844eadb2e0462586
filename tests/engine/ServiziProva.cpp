/*
 * Builds a test's services in two steps: the program's own set first, then a copy with another
 * file system and, unless `scelte` says otherwise, scripted transfers and installers. The fault
 * hook and the scripted factories capture this object, which therefore has to stay at one address.
 * What a test writes to its public fields after construction is seen by later replacements,
 * transfers and installers.
 */
#include "ServiziProva.h"

namespace engine {

namespace {

/// `servizi` with the file system `fso` instead of its own.
Servizi Con(const Servizi& servizi, const platform::FileSystem& fso) {
    return Servizi{.Loop = servizi.Loop,
                   .Orologio = servizi.Orologio,
                   .Timer = servizi.Timer,
                   .Distribuzione = servizi.Distribuzione,
                   .gobjFso = fso,
                   .gobjFileIni = servizi.gobjFileIni,
                   .gobjResDll = servizi.gobjResDll,
                   .Registro = servizi.Registro,
                   .CreaTrasferimento = servizi.CreaTrasferimento,
                   .CreaInstaller = servizi.CreaInstaller,
                   .CreaUnzip = servizi.CreaUnzip};
}

}  // namespace

ServiziProva::ServiziProva(platform::MessageLoop& loop, platform::Clock& orologio,
                           const support::ImpostazioniDistribuzione& distribuzione, ScelteServizi scelte)
    : mobjReali(loop, orologio, distribuzione),
      mobjFso([this](platform::ReplacementSet::Step passo, const std::string& percorso) {
          // `guasti` is looked up at each step, so a test may set it late; unset, it yields 0, no
          // fault.
          return guasti ? guasti(passo, percorso) : 0;
      }),
      mobjServizi(Con(mobjReali.Servizi(), mobjFso)) {
    if (!scelte.httpReale) {
        mobjServizi.CreaTrasferimento = [&loop, this] {
            return std::make_unique<fixtures::TrasferimentoScriptato>(loop, copione);
        };
    }
    if (!scelte.installerReale) {
        mobjServizi.CreaInstaller = [this] { return fixtures::CreaInstallerScriptato(installer); };
    }
}

}  // namespace engine
