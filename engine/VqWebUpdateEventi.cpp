/*
 * Passes each engine event to the connected listener as a plain call, so the handler has finished
 * when the Genera… call returns. The records reach the state, activity and error events through
 * Notifica, once the new code is stored, and pass themselves by reference, so a handler reads the
 * record's current values. The pointer is tested for every event and not used after the handler
 * returns, so a handler may disconnect itself.
 */
#include "engine/VqWebUpdateEventi.h"

namespace engine {

void VqWebUpdateEventi::GeneraCambioStato(VqWebUpdateStato& NuovoStato) {
    if (ascoltatore_) ascoltatore_->CambioStato(NuovoStato);
}

void VqWebUpdateEventi::GeneraCambioAttivita(VqWebUpdateAttivita& NuovaAttivita) {
    if (ascoltatore_) ascoltatore_->CambioAttivita(NuovaAttivita);
}

void VqWebUpdateEventi::GeneraNotificaErrore(VqWebUpdateErrore& ErroreOccorso) {
    if (ascoltatore_) ascoltatore_->NotificaErrore(ErroreOccorso);
}

void VqWebUpdateEventi::GeneraAvanzamentoVerifica(int32_t TotaleKB, int32_t KBLetti,
                                                  const std::string& Descrizione) {
    if (ascoltatore_) ascoltatore_->AvanzamentoVerifica(TotaleKB, KBLetti, Descrizione);
}

void VqWebUpdateEventi::GeneraAvanzamentoDownload(int32_t TotaleKB, int32_t KBScaricati,
                                                  const std::string& Descrizione) {
    if (ascoltatore_) ascoltatore_->AvanzamentoDownload(TotaleKB, KBScaricati, Descrizione);
}

void VqWebUpdateEventi::GeneraCopiaFile(const std::string& Descrizione) {
    if (ascoltatore_) ascoltatore_->CopiaFile(Descrizione);
}

void VqWebUpdateEventi::GeneraAvviso(const std::string& Testo) {
    if (ascoltatore_) ascoltatore_->Avviso(Testo);
}

void VqWebUpdateEventi::GeneraNuovoTentativo(const std::string& Descrizione) {
    if (ascoltatore_) ascoltatore_->NuovoTentativo(Descrizione);
}

}  // namespace engine
