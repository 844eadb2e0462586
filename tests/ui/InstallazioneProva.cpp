/*
 * Sets up everything a window test needs in a temporary folder and builds loaded windows on it.
 * The constructor writes the restart script and the deployment file, makes the services from them,
 * and then writes the configuration file. Ambiente bundles these with the message recorder, and
 * Carica passes the bundle to a new window. Restarts are recorded by the script in a text file,
 * which Riavvii reads back line by line.
 */
#include "InstallazioneProva.h"

#include <QDeadlineTimer>
#include <QTest>

#include <filesystem>
#include <sstream>

namespace ui {

// The returned function keeps a bare pointer to this registry, so the registry must outlive
// whoever calls it.
MostraMessaggio RegistroMessaggi::Seam() {
    return [this](const Messaggio& messaggio) {
        Visti.push_back(messaggio);
        // The message is recorded before an answer is chosen, so it is seen even when the queue is
        // empty.
        if (Risposte.empty()) return messaggio.Scelta == Messaggio::Pulsanti::SiNo ? Risposta::No : Risposta::Ok;
        const Risposta risposta = Risposte.front();
        Risposte.pop_front();
        return risposta;
    };
}

InstallazioneProva::InstallazioneProva(const std::string& serverWebUpdate) {
    std::filesystem::create_directories(lavoro);
    // Each call appends its arguments as one line, so "normale" or "forzato" tells which restart
    // was asked for.
    fixtures::WriteFile(scriptRiavvio, "#!/bin/sh\necho \"$*\" >> '" + fileRiavvio + "'\n");
    std::filesystem::permissions(scriptRiavvio, std::filesystem::perms::owner_all);
    const std::string ini = dir.File("VqRnDistribuzione.ini");
    fixtures::WriteFile(ini, "[Piattaforma]\r\nFileRegistro=" + dir.File("HKEY_LOCAL_MACHINE.reg") +
                                 "\r\nFileProdottiInstallati=" + dir.File("products.ini") +
                                 "\r\nComandoRiavvio=" + scriptRiavvio + " normale\r\nComandoRiavvioForzato=" +
                                 scriptRiavvio + " forzato\r\n");
    distribuzione = std::make_unique<support::ImpostazioniDistribuzione>(ini, dir.Path().string());
    servizi = std::make_unique<engine::ServiziProgramma>(ciclo, orologio, *distribuzione);
    fixtures::WriteFile(fileConfigurazione,
                        "[Percorsi]\r\nPercorsoLavoro=" + lavoro + "\r\n[Server web update]\r\n" + serverWebUpdate);
}

AmbienteFinestra InstallazioneProva::Ambiente() const {
    AmbienteFinestra ambiente;
    ambiente.Servizi = &servizi->Servizi();
    ambiente.FileConfigurazione = fileConfigurazione;
    ambiente.Messaggi = messaggi->Seam();
    return ambiente;
}

std::unique_ptr<frmWebUpdate> InstallazioneProva::Carica() const {
    auto finestra = std::make_unique<frmWebUpdate>(Ambiente());
    finestra->Form_Load();
    return finestra;
}

std::vector<std::string> InstallazioneProva::Riavvii() const {
    std::vector<std::string> righe;
    std::istringstream testo(fixtures::ReadFile(fileRiavvio));
    for (std::string riga; std::getline(testo, riga);) righe.push_back(riga);
    return righe;
}

// The condition is tested before the limit, so one that already holds succeeds even with a limit
// of 0. Between tests qWait runs the event loop for 10 ms, which lets the engine advance.
bool Attendi(const std::function<bool()>& condizione, int limiteMs) {
    QDeadlineTimer limite(limiteMs);
    while (!condizione()) {
        if (limite.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace ui
