/*
 * Stores one password, read from the input channel, in the INI file in encoded form, then reads it
 * back and closes the file to other users. The success status is reached only when the key check,
 * the prompt, the write, the comparison and the mode change have passed in this order, and each
 * failure leaves at once with its own line on the error stream.
 */
#include "cli/SalvaPassword.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/Esito.h"
#include "cli/LetturaPassword.h"
#include "platform/VqErrore.h"

namespace cli {

int SalvaPassword(const std::string& voce, const std::string& fileConfigurazione,
                  const support::ImpostazioniDistribuzione& distribuzione, const support::VqFileIni& ini,
                  const Canali& canali, GestoreSegnali& segnali) {
    if (distribuzione.ChiaveIni().empty()) {
        canali.errori << kPrefisso << "ChiaveIni non impostata in VqRnDistribuzione.ini: la password sarebbe "
                         "scritta in chiaro, non la salvo\n";
        return kUscitaConfigurazione;
    }
    LettorePassword lettore(canali.ingresso, canali.errori, [&segnali] { return segnali.Ricevuto(); });
    const auto password = lettore.Riga(voce == kVoceHttp ? "Password HTTP: " : "Password del proxy: ");
    if (!password) {
        canali.errori << kPrefisso << "nessuna password letta, nulla è cambiato\n";
        // Without a signal the missing password counts as a configuration failure; after SIGTERM
        // the status is 143.
        return segnali.Ricevuto() ? segnali.StatoAnnullato() : kUscitaConfigurazione;
    }
    const char* chiave = voce == kVoceHttp ? "HttpPassword" : "ProxyPassword";
    // Stays false when the write or the reading throws VqErrore, so an exception and a differing
    // value end in the same message.
    bool riletta = false;
    try {
        ini.WriteIniEncrypted(fileConfigurazione, "Server web update", chiave, *password);
        riletta = ini.ReadIniEncrypted(fileConfigurazione, "Server web update", chiave, {}, 1000) == *password;
    } catch (const platform::VqErrore&) {
    }
    if (!riletta) {
        canali.errori << kPrefisso << fileConfigurazione << ": la password non si è potuta scrivere\n";
        return kUscitaConfigurazione;
    }
    // Obfuscated, not encrypted: no other user may read what undoes it. Owner and group keep
    // theirs, as the rewrite kept them: the service may read its configuration through its group.
    struct stat file {};
    // The mode is changed only if some right of other users is set: 0640 stays untouched, 0644
    // becomes 0640. The mask 07777 drops the file type bits that st_mode carries too.
    if (::stat(fileConfigurazione.c_str(), &file) != 0 ||
        ((file.st_mode & S_IRWXO) != 0 && ::chmod(fileConfigurazione.c_str(), file.st_mode & 07777 & ~S_IRWXO) != 0)) {
        canali.errori << kPrefisso << fileConfigurazione << ": " << std::strerror(errno) << "\n";
        return kUscitaConfigurazione;
    }
    canali.errori << kPrefisso << chiave << " salvata in " << fileConfigurazione << "\n";
    return kUscitaRiuscita;
}

}  // namespace cli
