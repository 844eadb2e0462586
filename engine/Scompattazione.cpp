// The unpacking step: each downloaded archive into Nuovo, the update module program into the
// update tree, the manifest after them.

#include <exception>
#include <string_view>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "engine/modUnzip.h"

namespace engine {

void VqSrvWebUpdate::mobjTimerScompattaDownload_TimerEvent() {
    mobjTimerScompattaDownload->TimerEnabled(false);
    const platform::FileSystem& fso = mobjFso;
    try {
        mobjUnzip = mobjServizi.CreaUnzip();
        const std::string nuovo = mobjCartellaNuovo->Path();
        for (const Pacchetto& pacchetto : kPacchetti) {
            const std::string nome = pacchetto.NomeArchivio(mstrSiglaCliente);
            const std::string scaricato = FileTemporaneo(nome);
            if (!fso.FileExists(scaricato)) continue;  // chosen by what came, not by the mask
            mobjAttivita.ImpostaCodice(pacchetto.inizioScompattazione);
            if (modUnzip::ScompattaArchivio(*mobjUnzip, scaricato, nuovo) == 0) {
                if (&pacchetto == &kPacchetti.front()) {
                    fso.CopyFile(fso.BuildPath(nuovo, kProgrammaAggiornamento),
                                 fso.BuildPath(mstrPercorsoAggiornamenti, kProgrammaAggiornamento), true);
                }
                if (!mstrPercorsoPubblicazioneAggiornamenti.empty()) {
                    fso.CopyFile(scaricato, fso.BuildPath(nuovo, nome), true);
                }
                fso.DeleteFile(scaricato, true);
            } else {
                mobjErrore.ImpostaCodice(pacchetto.erroreScompattazione);
            }
            mobjAttivita.ImpostaCodice(pacchetto.fineScompattazione);
        }
        // The signature goes with its manifest; one left from an earlier run would not fit it.
        for (const char* nome : {kNomeManifesto, kNomeFirma}) {
            const std::string scaricato = FileTemporaneo(nome);
            const std::string destinazione = fso.BuildPath(nuovo, nome);
            if (fso.FileExists(scaricato)) {
                fso.CopyFile(scaricato, destinazione, true);
                fso.DeleteFile(scaricato, true);
            } else if (std::string_view(nome) == kNomeFirma && fso.FileExists(destinazione)) {
                fso.DeleteFile(destinazione, true);
            }
        }
    } catch (const std::exception&) {
        // The rest of the step is abandoned; the pending error keeps the run from publishing.
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
    }
    mobjUnzip.reset();
    mobjAttivita.ImpostaCodice(Codici::kFineEsecuzione);
}

}  // namespace engine
