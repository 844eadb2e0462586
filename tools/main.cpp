// vqrn-firma-aggiornamenti: the update site's signing tool. It makes the key pair, fills the
// manifest's [Sha256] section from the archives beside it and signs the manifest, and checks a
// set as a client would.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/Ed25519.h"
#include "platform/UniqueFd.h"
#include "tools/InsiemeFirmato.h"

namespace {

// Exit codes: 1 for a set with problems or a failed operation, 2 for a command line that was not
// understood.
constexpr int kUscitaProblemi = 1, kUscitaUso = 2;
constexpr const char* kNome = "vqrn-firma-aggiornamenti";

constexpr const char* kUso =
    "uso:\n"
    "  vqrn-firma-aggiornamenti --genera-chiavi FILE_CHIAVE\n"
    "      crea la chiave privata FILE_CHIAVE (leggibile solo dal proprietario) e FILE_CHIAVE.pub,\n"
    "      e scrive la chiave pubblica in base64, il valore di ChiavePubblica\n"
    "  vqrn-firma-aggiornamenti --firma FILE_CHIAVE CARTELLA\n"
    "      riempie la sezione [Sha256] di CARTELLA/VQRNUpdate.cfg con gli archivi .zip della\n"
    "      cartella e scrive la firma CARTELLA/VQRNUpdate.cfg.sig\n"
    "  vqrn-firma-aggiornamenti --verifica CHIAVI CARTELLA\n"
    "      controlla firma e digest; CHIAVI come ChiavePubblica (base64, separate da virgole o\n"
    "      spazi) oppure un file .pub; esce con 1 nominando ogni problema\n";

// Ends the command through the handler in main, which prints the text and returns kUscitaProblemi.
[[noreturn]] void Fallisci(const std::string& testo) { throw std::runtime_error(testo); }

/// Writes `contenuto` into the new file `file`, created with `modo` and never over another.
void CreaFile(const std::string& file, const std::string& contenuto, mode_t modo) {
    // O_EXCL makes open fail when the name exists, so an earlier key cannot be overwritten by a
    // second run.
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo));
    if (!fd) Fallisci("non si può creare " + file + ": " + std::strerror(errno));
    // The umask may only take bits away; the private key must never have more than these.
    int errore = ::fchmod(fd.Get(), modo) == 0 ? platform::WriteAll(fd.Get(), contenuto) : errno;
    // Flushed before success is reported. Close is checked as well, since some file systems
    // deliver a write error only then.
    if (errore == 0 && ::fsync(fd.Get()) != 0) errore = errno;
    if (errore == 0) errore = fd.Close();
    if (errore != 0) {
        ::unlink(file.c_str());
        // `errore` was stored before the unlink, which may set errno itself.
        Fallisci("non si può scrivere " + file + ": " + std::strerror(errore));
    }
}

int GeneraChiavi(const std::string& file) {
    // Both keys are ready in memory before the first file is created, so a failure to generate
    // them leaves nothing on disk.
    const std::string pem = platform::Ed25519::GeneratePrivateKeyPem();
    const std::string pubblica = platform::Base64::Encode(platform::Ed25519::PublicKeyOf(pem));
    CreaFile(file, pem, 0600);
    // The line end does no harm when the file is given to --verifica: Chiavi counts it as a
    // separator.
    CreaFile(file + ".pub", pubblica + "\n", 0644);
    // Printed last, so the key appears only once both files exist.
    std::cout << pubblica << "\n";
    return 0;
}

/// The keys of `testo`, given as ChiavePubblica gives them or as the path of a file that holds them.
std::vector<std::string> Chiavi(std::string testo) {
    std::error_code nessuno;
    // A list of keys is not a valid path as a rule; the error code turns any failure of the lookup
    // into "not a file", and the text is then read as keys.
    if (std::filesystem::is_regular_file(testo, nessuno)) testo = platform::ReadFileContents(testo);
    static constexpr const char* kSeparatori = ", \t\r\n";
    std::vector<std::string> chiavi;
    // Runs of separators count as one: "K1, K2\n" gives K1 and K2, without empty words between or
    // after them.
    for (size_t inizio = testo.find_first_not_of(kSeparatori); inizio != std::string::npos;) {
        const size_t fine = testo.find_first_of(kSeparatori, inizio);
        const std::string parola = testo.substr(inizio, fine == std::string::npos ? fine : fine - inizio);
        const std::optional<std::string> chiave = platform::Base64::Decode(parola);
        // One bad word rejects the whole list, rather than checking with fewer keys than were
        // given.
        if (!chiave || chiave->size() != platform::Ed25519::kPublicKeySize) {
            Fallisci("\"" + parola + "\" non è la base64 di una chiave Ed25519 di 32 byte");
        }
        chiavi.push_back(*chiave);
        // After the last word `fine` is npos; the search from there gives npos again and ends the
        // loop.
        inizio = testo.find_first_not_of(kSeparatori, fine);
    }
    // Reached for an empty text or file, or one that holds separators only.
    if (chiavi.empty()) Fallisci("nessuna chiave pubblica indicata");
    return chiavi;
}

int Firma(const std::string& chiave, const std::string& cartella) {
    struct stat informazioni {};
    // Any group or other bit triggers the warning: 0640 does, 0600 does not. Signing goes on all
    // the same. A failed stat is passed over here, because FirmaInsieme has to read the key and
    // reports the failure itself.
    if (::stat(chiave.c_str(), &informazioni) == 0 && (informazioni.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::cerr << kNome << ": avviso: " << chiave << " è accessibile ad altri utenti (chmod 600)\n";
    }
    // The folder comes first here and the key second, the reverse of the command line; both are
    // strings, so the compiler would not notice a swap.
    firma::FirmaInsieme(cartella, chiave);
    std::cout << "firmato " << (std::filesystem::path(cartella) / "VQRNUpdate.cfg").string() << "\n";
    return 0;
}

int Verifica(const std::string& chiavi, const std::string& cartella) {
    // The keys are decoded before the check starts, so a malformed key is reported as such and not
    // as a bad signature.
    const std::vector<std::string> problemi = firma::ProblemiInsieme(cartella, Chiavi(chiavi));
    for (const std::string& problema : problemi) std::cerr << kNome << ": " << problema << "\n";
    if (!problemi.empty()) return kUscitaProblemi;
    std::cout << "insieme valido: " << cartella << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is left out, so the sizes tested below count the command and its operands.
    const std::vector<std::string> argomenti(argv + 1, argv + argc);
    const std::string comando = argomenti.empty() ? "" : argomenti[0];
    try {
        // A known command with the wrong number of operands matches none of these lines and falls
        // through to the usage text.
        if (comando == "--genera-chiavi" && argomenti.size() == 2) return GeneraChiavi(argomenti[1]);
        if (comando == "--firma" && argomenti.size() == 3) return Firma(argomenti[1], argomenti[2]);
        if (comando == "--verifica" && argomenti.size() == 3) return Verifica(argomenti[1], argomenti[2]);
    } catch (const std::exception& errore) {
        std::cerr << kNome << ": " << errore.what() << "\n";
        return kUscitaProblemi;
    }
    std::cerr << kUso;
    // The usage text was asked for with --help or -h, which is success; in other cases it stands
    // for an error.
    return comando == "--help" || comando == "-h" ? 0 : kUscitaUso;
}
