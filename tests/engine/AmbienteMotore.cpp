/*
 * Builds a throwaway installation and drives an engine in it on a manual clock. Construction goes
 * from folders and deployment file to services and engine; Avvia then configures, starts and gives
 * the first tick, and Avanza moves time on. The worker does not follow the manual clock, so
 * AttendiLavoro keeps the message loop turning until it is done.
 */
#include "AmbienteMotore.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace engine {

AmbienteMotore::AmbienteMotore(ScelteServizi scelte, const std::string& impostazioni) {
    for (const auto* cartella : {&aggiornamenti, &log, &applicazione, &pubblicazione}) {
        std::filesystem::create_directories(*cartella);
    }
    const std::string ini = dir.File("VqRnDistribuzione.ini");
    fixtures::WriteFile(ini, "[Piattaforma]\r\nFileRegistro=" + fileRegistro + "\r\nFileProdottiInstallati=" +
                                 fileProdotti + "\r\n[Distribuzione]\r\n" + impostazioni + "\r\n");
    distribuzione = std::make_unique<support::ImpostazioniDistribuzione>(ini, dir.Path().string());
    servizi = std::make_unique<ServiziProva>(loop, clock, *distribuzione, scelte);
    sink->Connetti(&eventi);
    motore = std::make_unique<VqSrvWebUpdate>(servizi->Servizi());
}

// The engine goes before the services, loop and recorder it was built on, whatever the order of
// the members.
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
    // The timer's first tick is due one active interval after the start. The events up to here are
    // taken and dropped.
    clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
    eventi.Prendi();
}

void AmbienteMotore::Avanza(int64_t ms) {
    clock.Advance(ms);
    AttendiLavoro();
}

void AmbienteMotore::AttendiLavoro() {
    // Measured on the steady clock, since the manual one stands still while this waits.
    const auto scadenza = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (VqSrvWebUpdateProva::LavoroInCorso(*motore) && std::chrono::steady_clock::now() < scadenza) {
        loop.ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Delivers what arrived after the last turn. The loop may also have ended by its deadline, so
    // the state is asked once more below.
    loop.ProcessPendingMessages();
    // Thrown, not asserted: the fuzz targets share this fixture without a test framework.
    if (VqSrvWebUpdateProva::LavoroInCorso(*motore)) throw std::runtime_error("the worker never ended");
}

}  // namespace engine
