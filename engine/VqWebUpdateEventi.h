#pragma once

#include <cstdint>
#include <string>

namespace engine {

class VqWebUpdateStato;
class VqWebUpdateAttivita;
class VqWebUpdateErrore;

/// What the window or the console program hears from the engine. Every handler runs
/// synchronously inside the engine's call and may read any engine property.
class VqWebUpdateAscoltatore {
public:
    virtual ~VqWebUpdateAscoltatore() = default;
    virtual void AvanzamentoDownload(int32_t /*TotaleKB*/, int32_t /*KBScaricati*/,
                                     const std::string& /*Descrizione*/) {}
    virtual void AvanzamentoVerifica(int32_t /*TotaleKB*/, int32_t /*KBLetti*/,
                                     const std::string& /*Descrizione*/) {}
    virtual void CopiaFile(const std::string& /*Descrizione*/) {}
    virtual void CambioStato(VqWebUpdateStato& /*NuovoStato*/) {}
    virtual void CambioAttivita(VqWebUpdateAttivita& /*NuovaAttivita*/) {}
    virtual void NotificaErrore(VqWebUpdateErrore& /*ErroreOccorso*/) {}
    /// Something the run goes on despite, worth one line in the run log (an unsigned manifest).
    virtual void Avviso(const std::string& /*Testo*/) {}
    /// A transfer failed for a passing cause and is tried again: one line for the run log
    /// that says which attempt, when, and why.
    virtual void NuovoTentativo(const std::string& /*Descrizione*/) {}
};

/// The event sink shared by the engine's records: each Genera… call raises one event at the
/// connected listener, synchronously. With no listener the events go nowhere.
class VqWebUpdateEventi {
public:
    /// The listener must outlive its connection; nullptr disconnects.
    void Connetti(VqWebUpdateAscoltatore* ascoltatore) { ascoltatore_ = ascoltatore; }

    void GeneraCambioStato(VqWebUpdateStato& NuovoStato);
    void GeneraCambioAttivita(VqWebUpdateAttivita& NuovaAttivita);
    void GeneraNotificaErrore(VqWebUpdateErrore& ErroreOccorso);
    void GeneraAvanzamentoVerifica(int32_t TotaleKB, int32_t KBLetti, const std::string& Descrizione);
    void GeneraAvanzamentoDownload(int32_t TotaleKB, int32_t KBScaricati, const std::string& Descrizione);
    void GeneraCopiaFile(const std::string& Descrizione);
    void GeneraAvviso(const std::string& Testo);
    void GeneraNuovoTentativo(const std::string& Descrizione);

private:
    VqWebUpdateAscoltatore* ascoltatore_ = nullptr;
};

}  // namespace engine
