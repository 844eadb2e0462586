// Publication: the new archives and the manifest into the folder the clients update from. The
// files are handed over on the worker thread: a publication folder on another file system takes
// a copy of every archive, which must not freeze the window.

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/PathProblem.h"
#include "platform/VqErrore.h"

namespace engine {

void VqSrvWebUpdate::PubblicaAggiornamenti() {
    if (mblnPubblicazioneInCorso) return;  // the ticks of activity 37 while the worker publishes
    const platform::FileSystem& fso = mobjFso;
    const std::string& cartella = mstrPercorsoPubblicazioneAggiornamenti;
    if (cartella.empty()) return FinePubblicazione();
    if (!fso.FolderExists(cartella)) {
        mobjErrore.ImpostaDettaglio(cartella + ": " + platform::FolderProblem(cartella));
        mobjErrore.ImpostaCodice(Codici::kErrorePubblicazione);
        return FinePubblicazione();
    }
    // Clients read the folder meanwhile: each file takes its name whole, and the manifest that
    // announces the archives comes after them.
    const std::string nuovo = mobjCartellaNuovo->Path();
    std::vector<std::string> nomi;
    for (const Pacchetto& pacchetto : kPacchetti) nomi.push_back(pacchetto.NomeArchivio(mstrSiglaCliente));
    // The signature before its manifest: a client that sees the new manifest finds its signature.
    nomi.push_back(kNomeFirma);
    nomi.push_back(kNomeManifesto);
    mblnPubblicazioneInCorso = true;
    mobjLavoro->Start([this, &fso, nuovo, cartella, nomi = std::move(nomi)](const platform::WorkerThread::Job& lavoro) {
        std::string dettaglio;
        for (const std::string& nome : nomi) {
            const std::string file = fso.BuildPath(nuovo, nome);
            try {
                const std::string pubblicato = fso.BuildPath(cartella, nome);
                if (!fso.FileExists(file)) {
                    // An older signature beside a new manifest would make the clients refuse it.
                    if (nome == kNomeFirma && fso.FileExists(pubblicato)) fso.DeleteFile(pubblicato, true);
                    continue;  // not in this update
                }
                if (nome == kNomeManifesto || nome == kNomeFirma) {
                    // It stays in Nuovo as well: an own copy, never a second name.
                    fso.CopyFile(file, pubblicato, true);
                } else {
                    // Its copy in Nuovo goes afterwards: a second name costs nothing, a copy a GiB.
                    fso.LinkOrCopyFile(file, pubblicato);
                }
            } catch (const platform::VqErrore& errore) {
                dettaglio = "pubblicazione di " + file + ": " + errore.Descrizione();
                break;
            }
        }
        lavoro.Post([this, dettaglio] {
            mobjLavoro->Stop();
            mblnPubblicazioneInCorso = false;
            if (!dettaglio.empty()) {
                mobjErrore.ImpostaDettaglio(dettaglio);
                mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
                return FinePubblicazione();
            }
            LeggiVersioniPubblicate();
            FinePubblicazione();
        });
    });
}

void VqSrvWebUpdate::FinePubblicazione() {
    std::string operazione;  // what was being done, for the detail of a failure
    try {
        // A publication that failed leaves the archive copies for a later one.
        if (mobjErrore.Codice() != Codici::kErroreImprevisto) {
            // The archive copies were kept only for publishing; the manifest stays in Nuovo.
            const platform::FileSystem& fso = mobjFso;
            for (const Pacchetto& pacchetto : kPacchetti) {
                const std::string file = fso.BuildPath(mobjCartellaNuovo->Path(), pacchetto.NomeArchivio(mstrSiglaCliente));
                operazione = "eliminazione di " + file;
                if (fso.FileExists(file)) fso.DeleteFile(file, true);
            }
        }
    } catch (const std::exception& errore) {
        mobjErrore.ImpostaDettaglio((operazione.empty() ? std::string("pubblicazione") : operazione) +
                                    " non riuscita: " + errore.what());
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
    }
    // A publication that failed has reported why; that stays the run's outcome.
    if (mobjErrore.Codice() == Codici::kNessunErrore) mobjErrore.ImpostaCodice(Codici::kAggiornamentoScaricato);
    TerminaEsecuzione();
}

}  // namespace engine
