// Publication: the new archives and the manifest into the folder the clients update from.

#include <exception>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/PathProblem.h"

namespace engine {

void VqSrvWebUpdate::PubblicaAggiornamenti() {
    const platform::FileSystem& fso = mobjFso;
    const std::string nuovo = mobjCartellaNuovo->Path();
    std::string operazione;  // what was being done, for the detail of a failure
    try {
        if (!mstrPercorsoPubblicazioneAggiornamenti.empty()) {
            if (fso.FolderExists(mstrPercorsoPubblicazioneAggiornamenti)) {
                auto Pubblica = [&](const std::string& nome) {
                    const std::string file = fso.BuildPath(nuovo, nome);
                    if (fso.FileExists(file)) {
                        const std::string destinazione = fso.BuildPath(mstrPercorsoPubblicazioneAggiornamenti, nome);
                        operazione = "copia di " + file + " in " + destinazione;
                        fso.CopyFile(file, destinazione, true);
                    }
                };
                for (const Pacchetto& pacchetto : kPacchetti) Pubblica(pacchetto.NomeArchivio(mstrSiglaCliente));
                Pubblica(kNomeManifesto);
                LeggiVersioniPubblicate();
            } else {
                mobjErrore.ImpostaDettaglio(mstrPercorsoPubblicazioneAggiornamenti + ": " +
                                            platform::FolderProblem(mstrPercorsoPubblicazioneAggiornamenti));
                mobjErrore.ImpostaCodice(Codici::kErrorePubblicazione);
            }
        }
        // The archive copies were kept only for publishing; the manifest stays in Nuovo.
        for (const Pacchetto& pacchetto : kPacchetti) {
            const std::string file = fso.BuildPath(nuovo, pacchetto.NomeArchivio(mstrSiglaCliente));
            operazione = "eliminazione di " + file;
            if (fso.FileExists(file)) fso.DeleteFile(file, true);
        }
    } catch (const std::exception& errore) {
        mobjErrore.ImpostaDettaglio((operazione.empty() ? std::string("pubblicazione") : operazione) +
                                    " non riuscita: " + errore.what());
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
    }
}

}  // namespace engine
