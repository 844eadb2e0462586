// The download sequencer: each tick of a run does the one step its activity code names.

#include <algorithm>
#include <exception>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "engine/modPulituraAmbiente.h"
#include "platform/PathProblem.h"
#include "platform/Sha256.h"

namespace engine {

// Does one step for the activity code current at this tick. A step leaves behind the code that the
// next tick, or the end of a transfer, takes further, so no step waits for the network. Every
// called method returns void: "return f()" just ends the step.
void VqSrvWebUpdate::PassoEsecuzione(int32_t attivita) {
    try {
        // A running transfer is not advanced from here. The tick only reports its progress or
        // aborts it; mobjHttp_State moves the activity on when the transfer ends.
        if (Codici::Trasferimento(attivita)) {
            if (mblnAnnulla) return InterrompiTrasferimento();
            return mobjWebUpdateEventi->GeneraAvanzamentoDownload(mlngTotaleKB, mlngKBScaricati, mobjHttp->Url());
        }
        switch (attivita) {
            case Codici::kInizioEsecuzione:
                // Before anything is fetched: the analysis compares with what is published.
                if (RiparaPubblicazione()) return;
                // A file left from an earlier run must never be unpacked as if it had just come.
                try {
                    modPulituraAmbiente::SvuotaCartella(mobjFso, mobjCartellaDownload->Path(), true);
                } catch (const std::exception& errore) {
                    // The detail goes in before the code, so that it is already there when the
                    // code is announced. The run stops here with nothing fetched.
                    mobjErrore.ImpostaDettaglio(mobjCartellaDownload->Path() + ": non si è potuta svuotare (" +
                                                errore.what() + ")");
                    mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
                    return TerminaEsecuzione();
                }
                // A run cancelled while the signature was travelling leaves this flag set, because
                // InterrompiTrasferimento does not clear it. Left on, it would make mobjHttp_State
                // take the next manifest for its signature.
                mblnFirmaInArrivo = false;
                mstrCopiaCondizionata.clear();
                LeggiValidatori();
                // With a search folder no transfer is started: manifest and signature are copied
                // within this one tick, and the probe and the proxy are skipped.
                if (UsaRicerca()) {
                    mobjAttivita.ImpostaCodice(Codici::kCopiaManifesto);
                    if (!CopiaDaPercorsoRicerca(kNomeManifesto)) return TerminaEsecuzione();
                    if (mobjDistribuzione.VerificaFirma()) {
                        // Presence is tested first because CopiaDaPercorsoRicerca reports a
                        // missing file as an error. Here a missing signature is for
                        // VerificaFirmaManifesto to judge, which is told so by the flag.
                        const bool presente =
                            mobjFso.FileExists(mobjFso.BuildPath(mstrPercorsoRicercaAggiornamenti, kNomeFirma));
                        if (presente && !CopiaDaPercorsoRicerca(kNomeFirma)) return TerminaEsecuzione();
                        const int32_t errore = VerificaFirmaManifesto(presente, Codici::kFileNonInRicerca);
                        if (errore != Codici::kNessunErrore) {
                            mobjErrore.ImpostaCodice(errore);
                            return TerminaEsecuzione();
                        }
                    }
                    return mobjAttivita.ImpostaCodiceSenzaEvento(Codici::kManifestoDisponibile);
                }
                // The activity is set before the transfer starts, since mobjHttp_State ignores an
                // end that arrives under a code that is no transfer. The proxy must also be in
                // place before AvviaTrasferimento calls Get.
                mobjAttivita.ImpostaCodice(Codici::kSondaManifesto);
                ImpostaProxy();
                return AvviaTrasferimento(kNomeManifesto,
                                          mobjFso.BuildPath(mobjCartellaDownload->Path(), kFileSondaManifesto));
            case Codici::kConnesso:
                // The probe wrote to a file name of its own, so the manifest is fetched again, now
                // under its temporary name.
                mobjAttivita.ImpostaCodice(Codici::kTrasferimentoManifesto);
                return AvviaTrasferimento(kNomeManifesto, FileTemporaneo(kNomeManifesto));
            case Codici::kManifestoDisponibile:
                mobjAttivita.ImpostaCodice(Codici::kAnalisi);
                // The result is a bit mask, one bit for each package to take, which
                // DecidiPacchetto tests later.
                mlngAggiornamentiRilevati = AnalizzaAggiornamenti();
                // The run does not end here. With mask 0 each package is skipped,
                // kFineScaricamento passes straight to kFineEsecuzione, and the error set here
                // makes that step end the run instead of publishing.
                if (mlngAggiornamentiRilevati == 0) mobjErrore.ImpostaCodice(Codici::kNessunAggiornamento);
                return mobjAttivita.ImpostaCodice(Codici::kAnalisiCompletata);
            case Codici::kFineScaricamento:
                if (mlngAggiornamentiRilevati == 0) return mobjAttivita.ImpostaCodiceSenzaEvento(Codici::kFineEsecuzione);
                mobjAttivita.ImpostaCodice(Codici::kInizioScompattazione);
                // The unpacking runs on its own timer. Meanwhile DecidiPacchetto finds no row for
                // the unpacking's codes, so the sequencer's ticks do nothing.
                return mobjTimerScompattaDownload->TimerEnabled(true);
            case Codici::kFineEsecuzione:
                // The publication reports error 8 and ends the run once it is done.
                if (mobjErrore.Codice() == Codici::kNessunErrore) return PubblicaAggiornamenti();
                return TerminaEsecuzione();
            case Codici::kTrasferimentoFallito:
                // Setting the code to its own value has a purpose: mobjHttp_Error stored it
                // without an event, and this call lets it be reported before the run ends.
                mobjErrore.ImpostaCodice(mobjErrore.Codice());
                return TerminaEsecuzione();
            default:
                return DecidiPacchetto(attivita);
        }
    } catch (const std::exception& errore) {
        // Nothing of a run may escape into the message loop: it ends with an unexpected error.
        mobjErrore.ImpostaDettaglio("attività " + std::to_string(attivita) + ": " + errore.what());
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
        TerminaEsecuzione();
    }
}

// Handles the package whose decision code is the current activity: skip it, copy it or start its
// transfer. The table row supplies the codes for each way, so the order of the packages is the
// chain of their successivo codes.
void VqSrvWebUpdate::DecidiPacchetto(int32_t attivita) {
    const auto riga = std::find_if(kPacchetti.begin(), kPacchetti.end(),
                                   [attivita](const Pacchetto& p) { return p.decidi == attivita; });
    if (riga == kPacchetti.end()) return;  // codes set and left within one step, or the unpacking's own
    // For example, with mask 5 (binary 101) a row with bit 2 is skipped and one with bit 4 is
    // taken. A skip uses up this tick; the next one decides the following package.
    if ((mlngAggiornamentiRilevati & riga->bit) == 0) return mobjAttivita.ImpostaCodiceSenzaEvento(riga->successivo);
    const std::string nome = riga->NomeArchivio(mstrSiglaCliente);
    if (UsaRicerca()) {
        // Copies take a tick each, as transfers do: a cancel stops the run before the next one.
        if (mblnAnnulla) {
            mobjErrore.ImpostaCodice(Codici::kAnnullato);
            return TerminaEsecuzione();
        }
        // The copy is finished before this method returns, so its activity lasts only within this
        // tick and the successor is set directly. A transfer instead is moved on by
        // mobjHttp_State.
        mobjAttivita.ImpostaCodice(riga->copia);
        if (!CopiaDaPercorsoRicerca(nome)) return TerminaEsecuzione();
        return mobjAttivita.ImpostaCodiceSenzaEvento(riga->successivo);
    }
    // Set before the start: when the transfer ends, mobjHttp_State finds the package's row, and
    // with it the digest to check, by this code.
    mobjAttivita.ImpostaCodice(riga->trasferimento);
    AvviaPacchetto(nome);
}

// Both are needed: a configured folder with the switch off still means HTTP.
bool VqSrvWebUpdate::UsaRicerca() const {
    return !mstrPercorsoRicercaAggiornamenti.empty() && mblnUsaPercorsoRicercaAggiornamenti;
}

std::string VqSrvWebUpdate::FileTemporaneo(const std::string& nomeFile) const {
    return mobjFso.BuildPath(mobjCartellaDownload->Path(), kPrefissoTemporaneo + nomeFile);
}

// Copies one file of the update set into Download under its temporary name. On false the error is
// already set, so the callers only have to end the run.
bool VqSrvWebUpdate::CopiaDaPercorsoRicerca(const std::string& nomeFile) {
    const platform::FileSystem& fso = mobjFso;
    const std::string sorgente = fso.BuildPath(mstrPercorsoRicercaAggiornamenti, nomeFile);
    try {
        // The folder is tested before the file, so that an unreachable share is reported as such
        // and not as a missing file.
        if (!fso.FolderExists(mstrPercorsoRicercaAggiornamenti)) {
            mobjErrore.ImpostaDettaglio(mstrPercorsoRicercaAggiornamenti + ": " +
                                        platform::FolderProblem(mstrPercorsoRicercaAggiornamenti));
            mobjErrore.ImpostaCodice(Codici::kRicercaNonAccessibile);
            return false;
        }
        if (!fso.FileExists(sorgente)) {
            const std::string problema = platform::FileProblem(sorgente);
            mobjErrore.ImpostaDettaglio(sorgente + ": " + (problema.empty() ? "non è un file" : problema));
            mobjErrore.ImpostaCodice(Codici::kFileNonInRicerca);
            return false;
        }
        mobjWebUpdateEventi->GeneraCopiaFile(sorgente);
        const std::string copia = FileTemporaneo(nomeFile);
        // A link out of the folder (a share's link to a secret) is no file of the update set.
        if (const std::string fuori = fso.CopyFileFromFolder(mstrPercorsoRicercaAggiornamenti, nomeFile, copia);
            !fuori.empty()) {
            mobjErrore.ImpostaDettaglio(sorgente + ": un collegamento simbolico porta a " + fuori +
                                        ", fuori dal percorso di ricerca: non si copia");
            mobjErrore.ImpostaCodice(Codici::kFileNonInRicerca);
            return false;
        }
        // The copy is checked, not the source, which could change in between.
        if (mcolDigestAttesi.contains(nomeFile) && !DigestCorrisponde(nomeFile, platform::Sha256::OfFile(copia))) {
            // The mismatched copy goes before the error is reported, so it cannot be unpacked. If
            // the delete throws, the handler below reports an unexpected error instead.
            fso.DeleteFile(copia, true);
            mobjErrore.ImpostaCodice(Codici::kErroreDownload);
            return false;
        }
        return true;
    } catch (const std::exception& errore) {
        const std::string problema = platform::FileProblem(sorgente);
        mobjErrore.ImpostaDettaglio("copia di " + sorgente + " in " + FileTemporaneo(nomeFile) + " non riuscita: " +
                                    errore.what() + (problema.empty() ? std::string() : " (" + problema + ")"));
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
        return false;
    }
}

// Leaves the error as it stands, so callers set it first. Sessione::Chiudi waits for the
// kNessunaAttivita set here. A cancelled transfer ends in InterrompiTrasferimento instead, which
// makes the same two calls after aborting.
void VqSrvWebUpdate::TerminaEsecuzione() {
    mobjAttivita.ImpostaCodice(Codici::kNessunaAttivita);
    ImpostaIntervallo(kIntervalloInattivo);
}

}  // namespace engine
