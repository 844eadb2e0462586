#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

/// One state, activity or error event of the engine, as --json lists it.
struct Evento {
    enum class Tipo { Stato, Attivita, Errore };
    Tipo tipo;
    int32_t codice;

    friend bool operator==(const Evento&, const Evento&) = default;
};

/// Exit statuses of the console program.
inline constexpr int kUscitaRiuscita = 0;
inline constexpr int kUscitaFallita = 1;
inline constexpr int kUscitaConfigurazione = 2;
/// Another run holds the update tree (EX_TEMPFAIL: a timer may simply try again later).
inline constexpr int kUscitaAlberoOccupato = 75;
inline constexpr int kUscitaAnnullato = 130;

/// How a run of the console program ended: the error code and text when the activity went back
/// to 0, not the error 0 that stopping the engine reports afterwards.
struct Esito {
    int32_t errore = 0;
    std::string descrizione;
    int32_t aggiornamentiRilevati = 0;
    std::string versioneInstallata;
    std::vector<Evento> eventi;

    /// A server package or patch came: installing it needs a restart, which this program
    /// never does itself.
    bool RiavvioNecessario() const;
    /// Error 4 was reported on the way: the manifest could not be used (a page that is no
    /// manifest, another format version), whatever error the run ended with.
    bool ManifestoInutilizzabile() const;
    /// 0 for error 8 (downloaded) and for 3 (nothing to update) when the manifest was usable,
    /// 130 for a cancel (6), 1 otherwise.
    int StatoUscita() const;
};

/// The note printed when RiavvioNecessario holds.
inline constexpr const char* kNotaRiavvio =
    "Per installare l'aggiornamento è necessario riavviare il computer.";

/// The --json object, on one line: errore, descrizione, aggiornamentiRilevati,
/// versioneInstallata, riavvioNecessario, manifestoInutilizzabile and every event in order.
std::string EsitoJson(const Esito& esito);

/// `testo` as a JSON string; bytes that are not UTF-8 become U+FFFD, so the output always parses.
std::string StringaJson(const std::string& testo);

}  // namespace cli
