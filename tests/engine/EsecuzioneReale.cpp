/*
 * Runs an engine on a manual clock against real transfers: each pass advances one interval, sleeps
 * 2 ms so network threads can progress, then delivers their queued messages. The time limit is
 * real time, since the manual clock moves only with the ticks.
 */
#include "EsecuzioneReale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace engine {

void EseguiFinche(AmbienteMotore& a, const std::function<bool()>& fatto) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        a.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        a.loop.ProcessPendingMessages();
    } while (!fatto() && std::chrono::steady_clock::now() < limite);
    ASSERT_TRUE(fatto()) << "the run did not get there in time";
}

void Esegui(AmbienteMotore& a) {
    a.motore->CheckUpdate();
    // Waiting for activity to leave 0 comes first; otherwise the next wait could be met by the
    // idle 0 from before the run.
    EseguiFinche(a, [&] { return a.motore->Attivita().Codice() != 0; });
    EseguiFinche(a, [&] { return a.motore->Attivita().Codice() == 0; });
}

std::vector<std::string> Svolgimento(AmbienteMotore& a) { return a.eventi.PrendiSenzaAvanzamento(); }

void AvviaMotore(AmbienteMotore& a, const std::string& url, int32_t selezione, const std::string& password) {
    a.Configura(selezione);
    a.motore->UrlUpdate(url);
    a.motore->SiglaCliente("CL");
    a.motore->Inizializza();
    a.motore->Avvia();
    a.clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
    a.motore->HttpUtente(fixtures::NginxOptions{}.user);
    a.motore->HttpPassword(password);
    a.eventi.Prendi();
}

}  // namespace engine
