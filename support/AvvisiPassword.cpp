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
    if (::stat(file.c_str(), &informazioni) != 0 || (informazioni.st_mode & (S_IRGRP | S_IROTH)) == 0) return {};
    // Obfuscated, not encrypted: whoever reads it and the deployment file has the password.
    return "il file contiene una password ed è leggibile da altri utenti oltre al proprietario; "
           "toglierne il permesso di lettura (chmod go-r).";
}

}  // namespace support
