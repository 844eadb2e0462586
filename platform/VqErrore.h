#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

/// A raised error of the program: the run-time's number, source and description.
class VqErrore : public std::runtime_error {
public:
    /// An empty description takes the run-time's standard text for the number.
    VqErrore(int32_t numero, std::string sorgente, std::string descrizione = {});

    int32_t Numero() const { return numero_; }
    const std::string& Sorgente() const { return sorgente_; }
    const std::string& Descrizione() const { return descrizione_; }

private:
    int32_t numero_;
    std::string sorgente_;
    std::string descrizione_;
};

/// The run-time's standard description of an error number, "" for numbers it has no text for.
std::string DescrizioneStandard(int32_t numero);

/// The run-time's number for a file operation that failed with the system error `error`
/// (errno): 76 path not found, 70 permission denied, 61 disk full, 58 file already exists, 75
/// any other path/file access error; a missing name gives `ifMissing`.
int32_t NumeroErroreFile(int error, int32_t ifMissing = 76);

/// The application title: the source of the program's own errors and the caption of its
/// messages. Filled from the deployment settings at start-up; a default until then.
const std::string& TitoloApplicazione();
void ImpostaTitoloApplicazione(std::string titolo);

/// A recorded error: what a routine that goes on after a failure leaves behind, as the
/// run-time's error object does. Number 0 means no error.
struct ErroreRegistrato {
    int32_t Numero = 0;
    std::string Sorgente;
    std::string Descrizione;

    void Registra(int32_t numero, std::string sorgente, std::string descrizione = {});
    void Registra(const VqErrore& errore);
    void Clear();
};

/// The program's current error (one per thread, like the run-time's error object).
ErroreRegistrato& ErroreCorrente();

}  // namespace platform
