#pragma once

#include "cli/Opzioni.h"
#include "cli/Programma.h"
#include "cli/Segnali.h"
#include "support/Distribuzione.h"

namespace cli {

/// --verifica: what an administrator runs after editing a file. Reads both settings files,
/// resolves and checks every folder (there or creatable, writable by this user, whether Nuovo
/// and the publication folder share a file system), the INI key, the public keys, the products
/// file and the hive, and fetches the manifest and its signature as a run would (proxy,
/// credentials, passwords from standard input, or the search folder), into memory. Writes one
/// line per check on `canali.uscita`: "ok", "avviso" or "errore", what was checked and, for a
/// fault, what to do. Nothing on disk changes: no log, no folder, no lock, no Download file.
/// Returns 0 when no check failed (warnings allowed), 1 otherwise, 128 + the signal when one
/// cancelled it.
int Verifica(const Opzioni& opzioni, const support::ImpostazioniDistribuzione& distribuzione, const Canali& canali,
             GestoreSegnali& segnali);

}  // namespace cli
