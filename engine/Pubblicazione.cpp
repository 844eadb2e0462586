// Publication: the new archives and the manifest into the folder the clients update from, as one
// set, and the repair of a set that a kill cut short. The files are handed over on the worker
// thread: a publication folder on another file system takes a copy of every archive, which must
// not freeze the window.

#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/AtomicFile.h"
#include "platform/PathProblem.h"
#include "platform/ReplacementSet.h"
#include "platform/VqErrore.h"

namespace engine {

namespace {

/// What a failed publication says: the publication folder, the file of the set at fault (a
/// temporary or backup is named by the file it stands for; the source when that could not be
/// read) and the system's own reason, which tells a read-only mount from a missing right.
std::string DettaglioPubblicazione(const std::string& cartella, const std::vector<std::string>& nomi,
                                   const platform::SetError& errore) {
    const std::filesystem::path percorso(errore.Path());
    std::string file;
    if (percorso.parent_path() == std::filesystem::path(cartella)) {
        file = percorso.filename().string();
        for (const std::string& nome : nomi) {
            if (platform::AtomicFile::IsTemporaryFor(file, nome)) file = nome;
        }
    } else if (percorso != std::filesystem::path(cartella)) {
        file = errore.Path();
    }
    return "pubblicazione in " + cartella + " non riuscita: " + (file.empty() ? "" : file + ": ") +
           (errore.Motivo().empty() ? errore.Descrizione() : errore.Motivo());
}

}  // namespace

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
    // Clients read the folder meanwhile, and judge the archives by the manifest and its
    // signature: the files go in as one set, every one written whole beside its target before
    // the first takes its name, the archives first, the signature and the manifest last.
    const std::string nuovo = mobjCartellaNuovo->Path();
    std::vector<std::string> nomi;
    for (const Pacchetto& pacchetto : kPacchetti) nomi.push_back(pacchetto.NomeArchivio(mstrSiglaCliente));
    nomi.push_back(kNomeFirma);
    nomi.push_back(kNomeManifesto);
    mblnPubblicazioneInCorso = true;
    mobjLavoro->Start([this, &fso, nuovo, cartella, nomi = std::move(nomi)](const platform::WorkerThread::Job& lavoro) {
        std::string dettaglio;
        try {
            platform::ReplacementSet insieme = fso.ReplaceAsSet(cartella);
            for (const std::string& nome : nomi) {
                const std::string file = fso.BuildPath(nuovo, nome);
                if (!fso.FileExists(file)) {
                    // An older signature beside a new manifest would make the clients refuse it.
                    if (nome == kNomeFirma) insieme.Remove(nome);
                    continue;  // not in this update
                }
                if (nome == kNomeManifesto || nome == kNomeFirma) {
                    // It stays in Nuovo as well: an own copy, never a second name.
                    insieme.Copy(nome, file);
                } else {
                    // Its copy in Nuovo goes afterwards: a second name costs nothing, a copy a GiB.
                    insieme.Link(nome, file);
                }
            }
            insieme.Commit();
        } catch (const platform::SetError& errore) {
            dettaglio = DettaglioPubblicazione(cartella, nomi, errore);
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

bool VqSrvWebUpdate::RiparaPubblicazione() {
    if (mblnRiparazioneInCorso) return true;  // the ticks while the worker repairs
    const platform::FileSystem& fso = mobjFso;
    const std::string& cartella = mstrPercorsoPubblicazioneAggiornamenti;
    if (cartella.empty() || !fso.FileExists(fso.BuildPath(cartella, platform::ReplacementSet::kJournal))) return false;
    mblnRiparazioneInCorso = true;
    mobjLavoro->Start([this, &fso, cartella](const platform::WorkerThread::Job& lavoro) {
        std::string dettaglio;
        bool riparata = false;
        try {
            riparata = fso.RepairSet(cartella);
        } catch (const platform::SetError& errore) {
            dettaglio = errore.Path() + ": " + errore.Descrizione();
        }
        lavoro.Post([this, cartella, dettaglio, riparata] {
            mobjLavoro->Stop();
            mblnRiparazioneInCorso = false;
            if (!dettaglio.empty()) {
                // Publishing over a set that is neither old nor new would hide the damage.
                mobjErrore.ImpostaDettaglio("pubblicazione interrotta non riparata: " + dettaglio);
                mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
                return TerminaEsecuzione();
            }
            if (riparata) {
                mobjWebUpdateEventi->GeneraAvviso("la pubblicazione interrotta in " + cartella + " è stata riparata");
            }
            // The versions read at the start may be those of the set before.
            LeggiVersioniPubblicate();
            PassoEsecuzione(Codici::kInizioEsecuzione);
        });
    });
    return true;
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
