#include "support/AvvisiPassword.h"

#include <sys/stat.h>

#include "support/Distribuzione.h"

namespace support {

std::string AvvisoNonDecifrabile(const std::string& chiave) {
    return chiave + " non si può decifrare con la ChiaveIni di " + ImpostazioniDistribuzione::kNomeFile +
           " (è scritta in chiaro, o con un'altra chiave) e viene ignorata; riscriverla nella forma cifrata "
           "(vqrn-webupdate-cli --salva-password).";
}

std::string AvvisoFileLeggibile(const std::string& file) {
    struct stat informazioni {};
    // A group that may read it is the administrator's choice (the service's own, in the server
    // layout): this program cannot tell who is meant to be in it, and taking its right away
    // would stop the service. Every user is never meant.
    if (::stat(file.c_str(), &informazioni) != 0 || (informazioni.st_mode & S_IROTH) == 0) return {};
    // Obfuscated, not encrypted: whoever reads it and the deployment file has the password.
    return "il file contiene una password ed è leggibile da tutti gli utenti; "
           "toglierne il permesso di lettura agli altri (chmod o-r).";
}

}  // namespace support
