// Publication: the new archives and the manifest into the folder the clients update from.

#include <exception>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/VqErrore.h"

namespace engine {

void VqSrvWebUpdate::PubblicaAggiornamenti() {
    const platform::FileSystem& fso = mobjFso;
    const std::string nuovo = mobjCartellaNuovo->Path();
    std::string file;  // the one being handled, for the error's detail
    try {
        if (!mstrPercorsoPubblicazioneAggiornamenti.empty()) {
            if (fso.FolderExists(mstrPercorsoPubblicazioneAggiornamenti)) {
                // Clients read the folder meanwhile: each file takes its name whole, and the
                // manifest that announces the archives comes after them.
                for (const Pacchetto& pacchetto : kPacchetti) {
                    file = fso.BuildPath(nuovo, pacchetto.NomeArchivio(mstrSiglaCliente));
                    if (!fso.FileExists(file)) continue;
                    // Its copy in Nuovo goes below: a second name costs nothing, a copy a GiB.
                    fso.LinkOrCopyFile(file, fso.BuildPath(mstrPercorsoPubblicazioneAggiornamenti,
                                                           pacchetto.NomeArchivio(mstrSiglaCliente)));
                }
                // The manifest stays in Nuovo as well: an own copy, never a second name.
                file = fso.BuildPath(nuovo, kNomeManifesto);
                if (fso.FileExists(file)) {
                    fso.CopyFile(file, fso.BuildPath(mstrPercorsoPubblicazioneAggiornamenti, kNomeManifesto), true);
                }
                file.clear();
                LeggiVersioniPubblicate();
            } else {
                mobjErrore.ImpostaCodice(Codici::kErrorePubblicazione);
            }
        }
        // The archive copies were kept only for publishing; the manifest stays in Nuovo.
        for (const Pacchetto& pacchetto : kPacchetti) {
            file = fso.BuildPath(nuovo, pacchetto.NomeArchivio(mstrSiglaCliente));
            if (fso.FileExists(file)) fso.DeleteFile(file, true);
        }
    } catch (const std::exception& errore) {
        if (!file.empty()) {
            const auto* vq = dynamic_cast<const platform::VqErrore*>(&errore);
            mobjErrore.ImpostaDettaglio("pubblicazione di " + file + ": " + (vq ? vq->Descrizione() : errore.what()));
        }
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
    }
}

}  // namespace engine
