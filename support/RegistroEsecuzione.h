#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace support {

/// The run log that the window and the console program keep in their log folder: one line per
/// state, activity and error event of the engine and one per finished transfer, each behind a
/// local ISO 8601 timestamp, appended to VqRnWebUpdate.log.
///
/// The file is rotated before it would pass 1 MiB, keeping five older files (.1 the newest), and
/// is shared safely with another process writing the same log. Nothing here ever throws or
/// stops an update: a line that cannot be written is dropped and the first such failure is
/// kept in Problema(). No password reaches the file: credentials inside URLs are cut out and
/// every text given to Oscura becomes "***".
class RegistroEsecuzione {
public:
    static constexpr const char* kNomeFile = "VqRnWebUpdate.log";
    static constexpr int64_t kDimensioneMassima = 1024 * 1024;
    static constexpr int kFileConservati = 5;

    using Orologio = std::function<std::chrono::system_clock::time_point()>;

    /// Logs into `cartella` (the resolved log folder); the clock gives timestamps and durations.
    explicit RegistroEsecuzione(std::string cartella,
                                Orologio orologio = [] { return std::chrono::system_clock::now(); });
    /// Writes the line of a transfer still waiting for its outcome.
    ~RegistroEsecuzione();
    RegistroEsecuzione(const RegistroEsecuzione&) = delete;
    RegistroEsecuzione& operator=(const RegistroEsecuzione&) = delete;

    /// A secret that must never reach the file; empty texts are ignored.
    void Oscura(const std::string& segreto);

    // The engine's events, as the listener receives them.
    void Stato(int32_t codice, const std::string& descrizione);
    void Attivita(int32_t codice, const std::string& descrizione);
    /// `dettaglio`, when not empty, goes on the error's line after its description. Within one
    /// run (up to the activity 0 that ends it) each error is written once and each detail on
    /// the first error that carries it: the engine reports some failures again, and the error
    /// that a failure ends the run with keeps the detail of its cause.
    void Errore(int32_t codice, const std::string& descrizione, const std::string& dettaglio = {});
    void AvanzamentoDownload(int32_t totaleKB, int32_t kbScaricati, const std::string& url);

    /// A line of the program's own (start, configuration, warnings).
    void Nota(const std::string& testo);

    /// The full path of the log file.
    const std::string& File() const { return mstrFile; }
    /// What went wrong with the first line that could not be written; "" while none failed.
    const std::string& Problema() const { return mstrProblema; }

    /// `url` without the user and password a "scheme://user:password@host" form carries.
    static std::string UrlSenzaCredenziali(const std::string& url);

private:
    struct Trasferimento {
        std::chrono::system_clock::time_point inizio;
        std::optional<std::chrono::system_clock::time_point> fine;  // set once the transfer ended
        std::string url;
        int32_t totaleKB = 0;
        int32_t kbScaricati = 0;
        int32_t errore = 0;
        std::string descrizioneErrore;
    };

    void ChiudiTrasferimento();
    void ScriviTrasferimento();
    void Scrivi(const std::string& testo);
    bool Accoda(const std::string& riga);
    void Ruota() const;
    std::string Pulisci(std::string testo) const;

    std::string mstrCartella;
    std::string mstrFile;
    Orologio mobjOrologio;
    std::vector<std::string> mvntSegreti;
    std::optional<Trasferimento> mobjTrasferimento;
    int32_t mlngCodiceTrasferimento = 0;
    // What this run has written of its errors, and whether a run is under way.
    std::vector<std::string> mvntErroriScritti;
    std::vector<std::string> mvntDettagliScritti;
    bool mblnInEsecuzione = false;
    std::string mstrProblema;
};

}  // namespace support
