/*
 * Checks that an error keeps its number, source and texts, whether built directly, made from an
 * errno value or recorded as the current error. The expected reasons are the C library's English
 * messages, so the file cases depend on its wording and on the locale.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/VqErrore.h"

namespace platform {
namespace {

TEST(VqErrore, CarriesNumberSourceAndOwnOrStandardDescription) {
    const VqErrore own(5, "Sorgente", "There is no item with the key 7.");
    EXPECT_EQ(own.Numero(), 5);
    EXPECT_EQ(own.Sorgente(), "Sorgente");
    EXPECT_EQ(own.Descrizione(), "There is no item with the key 7.");
    EXPECT_STREQ(own.what(), "There is no item with the key 7.");

    // With no description given, the text is looked up from the number.
    const VqErrore standard(9, "Sorgente");
    EXPECT_EQ(standard.Descrizione(), "Subscript out of range");
}

// A file error keeps the run-time's number and the system's reason that the number loses.
TEST(ErroreFile, KeepsTheSystemsReasonBesideTheNumber) {
    struct Caso {
        int errore;
        int32_t numero;
        const char* descrizione;
        const char* motivo;
    };
    // The reason follows the standard text after a colon, except for EACCES, where both read
    // "Permission denied" and it appears once. Every row passes 53 as second argument, yet only
    // ENOENT comes back with that number.
    const Caso casi[] = {
        {EROFS, 70, "Permission denied: Read-only file system", "Read-only file system"},
        {EACCES, 70, "Permission denied", "Permission denied"},
        {EPERM, 70, "Permission denied: Operation not permitted", "Operation not permitted"},
        {ENOSPC, 61, "Disk full: No space left on device", "No space left on device"},
        {ENOENT, 53, "File not found: No such file or directory", "No such file or directory"},
        {EIO, 75, "Path/File access error: Input/output error", "Input/output error"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.motivo);
        const VqErrore errore = ErroreFile(caso.errore, 53);
        EXPECT_EQ(errore.Numero(), caso.numero);
        EXPECT_EQ(errore.Sorgente(), TitoloApplicazione());
        EXPECT_EQ(errore.Descrizione(), caso.descrizione);
        EXPECT_EQ(errore.Motivo(), caso.motivo);
    }
    EXPECT_EQ(VqErrore(70, "Sorgente").Motivo(), "") << "no system call failed";
}

// Each call to ErroreCorrente() must reach the same object, or the recorded number 48 would be
// lost before the next line reads it.
TEST(ErroreCorrente, RecordsAndClears) {
    ErroreCorrente().Registra(VqErrore(48, "Lib"));
    EXPECT_EQ(ErroreCorrente().Numero, 48);
    EXPECT_EQ(ErroreCorrente().Descrizione, "Error in loading DLL");
    ErroreCorrente().Clear();
    EXPECT_EQ(ErroreCorrente().Numero, 0);
    EXPECT_EQ(ErroreCorrente().Sorgente, "");
}

}  // namespace
}  // namespace platform
