#include "ServiziProva.h"

namespace engine {

ServiziProva::ServiziProva(platform::MessageLoop& loop, platform::Clock& orologio,
                           const support::ImpostazioniDistribuzione& distribuzione, ScelteServizi scelte)
    : mobjReali(loop, orologio, distribuzione), mobjServizi(mobjReali.Servizi()) {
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
