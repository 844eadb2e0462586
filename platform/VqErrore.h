#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

/// A raised error of the program: the run-time's number, source and description.
class VqErrore : public std::runtime_error {
public:
    /// An empty description takes the run-time's standard text for the number. `motivo` is the
    /// system's own reason when a system call failed, "" otherwise.
    VqErrore(int32_t numero, std::string sorgente, std::string descrizione = {}, std::string motivo = {});

    int32_t Numero() const { return numero_; }
    const std::string& Sorgente() const { return sorgente_; }
    const std::string& Descrizione() const { return descrizione_; }
    /// The system's words for the failure ("Read-only file system"), "" when no system call failed.
    const std::string& Motivo() const { return motivo_; }

private:
    int32_t numero_;
    std::string sorgente_;
    std::string descrizione_;
    std::string motivo_;
};

/// The system's words for the system error `error` (errno), as strerror gives them but safe on
/// any thread.
std::string SystemReason(int error);

/// The run-time's standard description of an error number, "" for numbers it has no text for.
std::string DescrizioneStandard(int32_t numero);

/// The run-time's number for a file operation that failed with the system error `error`
/// (errno): 76 path not found, 70 permission denied, 61 disk full, 58 file already exists, 75
/// any other path/file access error; a missing name gives `ifMissing`.
int32_t NumeroErroreFile(int error, int32_t ifMissing = 76);

/// The raised error of a file operation that failed with the system error `error`: the number
/// NumeroErroreFile gives, which callers rely on, and a description that keeps the system's
/// reason the number loses (70 stands for EACCES, EPERM and EROFS alike): the run-time's text,
/// then the reason where it says something else ("Permission denied: Read-only file system",
/// but "Permission denied" for EACCES). The application's title is the source.
VqErrore ErroreFile(int error, int32_t ifMissing = 76);
/// The same with the number given: for a failure the caller has its own number for.
VqErrore ErroreFileNumero(int32_t numero, int error);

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
