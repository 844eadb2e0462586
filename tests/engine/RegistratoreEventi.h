#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/VqWebUpdateEventi.h"
#include "engine/VqWebUpdateRecord.h"

namespace engine {

/// Writes down every event of the sink as one short line, in order, with the record's code at
/// that moment: "stato 3", "attivita 1", "errore 0", "download 120 30 url", "copia path",
/// "avviso text", and the line of a retry as the engine words it.
struct RegistratoreEventi : VqWebUpdateAscoltatore {
    std::vector<std::string> eventi;
    /// Runs inside the engine's call after each event is written down, as a window handler would.
    std::function<void(const std::string&)> Reazione;

    void AvanzamentoDownload(int32_t totale, int32_t scaricati, const std::string& d) override {
        Scrivi("download " + std::to_string(totale) + " " + std::to_string(scaricati) + " " + d);
    }
    void AvanzamentoVerifica(int32_t totale, int32_t letti, const std::string& d) override {
        Scrivi("verifica " + std::to_string(totale) + " " + std::to_string(letti) + " " + d);
    }
    void CopiaFile(const std::string& d) override { Scrivi("copia " + d); }
    void CambioStato(VqWebUpdateStato& s) override { Scrivi("stato " + std::to_string(s.Codice())); }
    void CambioAttivita(VqWebUpdateAttivita& a) override {
        Scrivi("attivita " + std::to_string(a.Codice()));
    }
    void NotificaErrore(VqWebUpdateErrore& e) override { Scrivi("errore " + std::to_string(e.Codice())); }
    void Avviso(const std::string& testo) override { Scrivi("avviso " + testo); }
    void NuovoTentativo(const std::string& d) override { Scrivi(d); }

    void Scrivi(std::string evento) {
        eventi.push_back(evento);
        if (Reazione) Reazione(evento);
    }

    /// The events seen so far, then forgets them.
    std::vector<std::string> Prendi() { return std::exchange(eventi, {}); }

    /// The events seen so far without the download progress reports, which come once a tick
    /// while a transfer runs; then forgets them all.
    std::vector<std::string> PrendiSenzaAvanzamento() {
        std::vector<std::string> svolgimento;
        for (std::string& e : Prendi()) {
            if (!e.starts_with("download ")) svolgimento.push_back(std::move(e));
        }
        return svolgimento;
    }
};

/// The last `n` events of `eventi`.
inline std::vector<std::string> Coda(const std::vector<std::string>& eventi, size_t n) {
    return {eventi.end() - static_cast<std::ptrdiff_t>(std::min(n, eventi.size())), eventi.end()};
}

}  // namespace engine
