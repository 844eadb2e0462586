/*
 * Builds the program's errors from run-time numbers or from errno values, and records them per
 * thread. An errno is first mapped to a number, then the number's standard text is joined with the
 * system's reason, and the result carries the application title as its source. Recording copies
 * number, source and description, but not the separate system reason.
 */
#include "platform/VqErrore.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

namespace {

std::string DescrizioneOStandard(int32_t numero, std::string descrizione) {
    return descrizione.empty() ? DescrizioneStandard(numero) : std::move(descrizione);
}

// A function-local static is built on first use, so the title is ready even for a caller that runs
// during static initialisation.
std::string& Titolo() {
    static std::string titolo = "Vequor Server RN Web Update";
    return titolo;
}

}  // namespace

// The base class is initialised first and gets a copy of the description, because the member still
// needs the text afterwards; only the member's initialiser may move it. Both apply the same
// fallback, so what() and Descrizione() agree.
VqErrore::VqErrore(int32_t numero, std::string sorgente, std::string descrizione, std::string motivo)
    : std::runtime_error(DescrizioneOStandard(numero, descrizione)),
      numero_(numero),
      sorgente_(std::move(sorgente)),
      descrizione_(DescrizioneOStandard(numero, std::move(descrizione))),
      motivo_(std::move(motivo)) {}

std::string DescrizioneStandard(int32_t numero) {
    switch (numero) {
        case 5: return "Invalid procedure call or argument";
        case 6: return "Overflow";
        case 7: return "Out of memory";
        case 9: return "Subscript out of range";
        case 11: return "Division by zero";
        case 13: return "Type mismatch";
        case 31: return "Not enough memory";
        case 48: return "Error in loading DLL";
        case 52: return "Bad file name or number";
        case 53: return "File not found";
        case 58: return "File already exists";
        case 61: return "Disk full";
        case 70: return "Permission denied";
        case 75: return "Path/File access error";
        case 76: return "Path not found";
        case 91: return "Object variable or With block variable not set";
        case 326: return "Resource with identifier not found";
        case 361: return "Can't load or unload this object";
        case 380: return "Invalid property value";
        case 445: return "Object doesn't support this action";
        case 457: return "This key is already associated with an element of this collection";
        case 481: return "Invalid picture";
        case 1777: return "Application-defined or object-defined error";
        default: return {};
    }
}

// Only ENOENT yields the caller's number: with 53 a missing name reads as "File not found", while
// ENOTDIR stays 76 whatever was passed.
int32_t NumeroErroreFile(int error, int32_t ifMissing) {
    switch (error) {
        case ENOENT:
            return ifMissing;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 76;
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        case ETXTBSY:
            return 70;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return 61;
        case EEXIST:
            return 58;
        default:
            return 75;
    }
}

std::string SystemReason(int error) { return std::error_code(error, std::generic_category()).message(); }

VqErrore ErroreFile(int error, int32_t ifMissing) {
    return ErroreFileNumero(NumeroErroreFile(error, ifMissing), error);
}

VqErrore ErroreFileNumero(int32_t numero, int error) {
    std::string motivo = SystemReason(error);
    std::string descrizione = DescrizioneStandard(numero);
    // ENOSPC with number 61 gives "Disk full: No space left on device"; a number without standard
    // text gives the reason alone, with no leading colon.
    if (descrizione != motivo) descrizione += (descrizione.empty() ? "" : ": ") + motivo;
    return VqErrore(numero, TitoloApplicazione(), std::move(descrizione), std::move(motivo));
}

// Hands out a reference to the one stored title, so a later change shows through it; copy the
// string to keep the old value.
const std::string& TitoloApplicazione() { return Titolo(); }

void ImpostaTitoloApplicazione(std::string titolo) { Titolo() = std::move(titolo); }

void ErroreRegistrato::Registra(int32_t numero, std::string sorgente, std::string descrizione) {
    Numero = numero;
    Sorgente = std::move(sorgente);
    Descrizione = DescrizioneOStandard(numero, std::move(descrizione));
}

void ErroreRegistrato::Registra(const VqErrore& errore) {
    Registra(errore.Numero(), errore.Sorgente(), errore.Descrizione());
}

// Assigning a fresh object brings every field back to its default, including fields added later.
void ErroreRegistrato::Clear() { *this = ErroreRegistrato{}; }

// The reference belongs to the calling thread and must not be used after that thread ends.
ErroreRegistrato& ErroreCorrente() {
    thread_local ErroreRegistrato corrente;
    return corrente;
}

}  // namespace platform
