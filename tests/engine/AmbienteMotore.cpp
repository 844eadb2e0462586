#include "AmbienteMotore.h"

#include <filesystem>

namespace engine {

AmbienteMotore::AmbienteMotore(ScelteServizi scelte, const std::string& righeDistribuzione) {
    for (const auto* cartella : {&aggiornamenti, &log, &applicazione, &pubblicazione}) {
        std::filesystem::create_directories(*cartella);
    }
    const std::string ini = dir.File("VqRnDistribuzione.ini");
    fixtures::WriteFile(ini, "[Distribuzione]\r\n" + righeDistribuzione + "\r\n[Piattaforma]\r\nFileRegistro=" +
                                 fileRegistro + "\r\nFileProdottiInstallati=" + fileProdotti + "\r\n");
    distribuzione = std::make_unique<support::ImpostazioniDistribuzione>(ini, dir.Path().string());
    servizi = std::make_unique<ServiziProva>(loop, clock, *distribuzione, scelte);
    sink->Connetti(&eventi);
    motore = std::make_unique<VqSrvWebUpdate>(servizi->Servizi());
}

AmbienteMotore::~AmbienteMotore() { motore.reset(); }

void AmbienteMotore::Configura(int32_t selezione) {
    motore->WebUpdateEventi(sink);
    motore->PercorsoAggiornamenti(aggiornamenti);
    motore->PercorsoLog(log);
    motore->PercorsoApplicazione(applicazione);
    motore->PercorsoPubblicazioneAggiornamenti(pubblicazione);
    motore->UrlUpdate("http://127.0.0.1:1/vqrn");
    motore->ApplicazioniDaScaricare(selezione);
}

void AmbienteMotore::Avvia(int32_t selezione) {
    Configura(selezione);
    motore->Inizializza();
    motore->Avvia();
    clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
    eventi.Prendi();
}

}  // namespace engine
