#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/VqWebUpdateEventi.h"
#include "engine/VqWebUpdateRecord.h"

namespace engine {

/// Writes down every event of the sink as one short line, in order, with the record's code at
/// that moment: "stato 3", "attivita 1", "errore 0", "download 120 30 url", "copia path".
struct RegistratoreEventi : VqWebUpdateAscoltatore {
    std::vector<std::string> eventi;

    void AvanzamentoDownload(int32_t totale, int32_t scaricati, const std::string& d) override {
        eventi.push_back("download " + std::to_string(totale) + " " + std::to_string(scaricati) + " " + d);
    }
    void AvanzamentoVerifica(int32_t totale, int32_t letti, const std::string& d) override {
        eventi.push_back("verifica " + std::to_string(totale) + " " + std::to_string(letti) + " " + d);
    }
    void CopiaFile(const std::string& d) override { eventi.push_back("copia " + d); }
    void CambioStato(VqWebUpdateStato& s) override { eventi.push_back("stato " + std::to_string(s.Codice())); }
    void CambioAttivita(VqWebUpdateAttivita& a) override {
        eventi.push_back("attivita " + std::to_string(a.Codice()));
    }
    void NotificaErrore(VqWebUpdateErrore& e) override { eventi.push_back("errore " + std::to_string(e.Codice())); }

    /// The events seen so far, then forgets them.
    std::vector<std::string> Prendi() { return std::exchange(eventi, {}); }
};

}  // namespace engine
