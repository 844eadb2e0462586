#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/Segnali.h"
#include "support/Distribuzione.h"

namespace cli {

/// Where the console program reads its passwords and writes its results and progress.
struct Canali {
    int ingresso;
    std::ostream& uscita;
    std::ostream& errori;
    /// Standard error is a terminal of this many columns: progress is one redrawn line.
    bool erroriTerminale = false;
    int colonne = 80;
};

/// One manual update without a window: the options, the path resolution and settings hand-over
/// the window also does, one run of the engine on a message loop with the real clock, and the
/// outcome. Returns the exit status: 0 downloaded or nothing to update, 1 any other outcome of
/// the run, 2 a usage or configuration failure, 130 cancelled by `segnali`.
int EseguiProgramma(const std::vector<std::string>& argomenti,
                    const support::ImpostazioniDistribuzione& distribuzione, Canali canali,
                    GestoreSegnali& segnali);

}  // namespace cli
