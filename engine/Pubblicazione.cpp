// Publication: the new archives and the manifest into the folder the clients update from.

#include <exception>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"

namespace engine {

void VqSrvWebUpdate::PubblicaAggiornamenti() {
    const platform::FileSystem& fso = mobjFso;
    const std::string nuovo = mobjCartellaNuovo->Path();
    try {
        if (!mstrPercorsoPubblicazioneAggiornamenti.empty()) {
            if (fso.FolderExists(mstrPercorsoPubblicazioneAggiornamenti)) {
                auto Pubblica = [&](const std::string& nome) {
                    const std::string file = fso.BuildPath(nuovo, nome);
                    const std::string pubblicato = fso.BuildPath(mstrPercorsoPubblicazioneAggiornamenti, nome);
                    if (fso.FileExists(file)) {
                        fso.CopyFile(file, pubblicato, true);
                    } else if (nome == kNomeFirma && fso.FileExists(pubblicato)) {
                        // An older signature beside a new manifest would make the clients refuse it.
                        fso.DeleteFile(pubblicato, true);
                    }
                };
                for (const Pacchetto& pacchetto : kPacchetti) Pubblica(pacchetto.NomeArchivio(mstrSiglaCliente));
                Pubblica(kNomeManifesto);
                Pubblica(kNomeFirma);
                LeggiVersioniPubblicate();
            } else {
                mobjErrore.ImpostaCodice(Codici::kErrorePubblicazione);
            }
        }
        // The archive copies were kept only for publishing; the manifest stays in Nuovo.
        for (const Pacchetto& pacchetto : kPacchetti) {
            const std::string file = fso.BuildPath(nuovo, pacchetto.NomeArchivio(mstrSiglaCliente));
            if (fso.FileExists(file)) fso.DeleteFile(file, true);
        }
    } catch (const std::exception&) {
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
    }
}

}  // namespace engine
