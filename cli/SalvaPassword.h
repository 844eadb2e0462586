#pragma once

#include <string>

#include "cli/Programma.h"
#include "support/Distribuzione.h"
#include "support/VqFileIni.h"

namespace cli {

/// The password entries of section "Server web update" that --salva-password writes.
inline constexpr const char* kVoceHttp = "http";
inline constexpr const char* kVoceProxy = "proxy";

/// --salva-password: reads one line from `canali.ingresso` (never echoed on a terminal) and
/// writes it, encrypted as the program reads it, as HttpPassword or ProxyPassword of
/// `fileConfigurazione` with the INI layer's atomic, locked write, which keeps the file's owner,
/// group and mode (run as root on the service's file, it stays the service's), then takes every
/// right of other users away; what is written is read back before it counts as saved. Refused
/// (status 2) when the deployment sets no ChiaveIni, because the password would be stored in
/// clear. `ini` is keyed as the deployment says. Returns the exit status; the password is never
/// printed.
int SalvaPassword(const std::string& voce, const std::string& fileConfigurazione,
                  const support::ImpostazioniDistribuzione& distribuzione, const support::VqFileIni& ini,
                  const Canali& canali, GestoreSegnali& segnali);

}  // namespace cli
