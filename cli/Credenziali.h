#pragma once

#include "cli/Opzioni.h"
#include "cli/Programma.h"
#include "engine/Sessione.h"
#include "support/PercorsiLavoro.h"

namespace cli {

// The credentials and the proxy that a run uses and a check tries: the same for both, so that
// a check that passes says the run will get in.

/// The command line's values over what the configuration's connection fields hold.
engine::Credenziali CredenzialiDaOpzioni(const Opzioni& opzioni, const support::CampiConnessione& campi);

/// Reads the passwords that --password-da-stdin or --password-proxy-da-stdin asks for from
/// `canali.ingresso` into `credenziali`; false when a signal came first.
bool LeggiPasswordRichieste(const Opzioni& opzioni, const Canali& canali, GestoreSegnali& segnali,
                            engine::Credenziali& credenziali);

}  // namespace cli
