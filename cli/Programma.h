#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Segnali.h"
#include "support/Distribuzione.h"

namespace cli {

/// The start of every line this program writes of its own, for the mail of a timer job.
inline constexpr const char* kPrefisso = "vqrn-webupdate-cli: ";

/// Where the console program reads its passwords and writes its results and progress.
struct Canali {
    int ingresso;
    std::ostream& uscita;
    std::ostream& errori;
    /// Standard error is a terminal of this many columns: progress is one redrawn line.
    bool erroriTerminale = false;
    int colonne = 80;
};

/// The program's Ctrl-C and SIGTERM handling, to be taken before any other thread starts. When
/// the signals cannot be taken, writes one line "vqrn-webupdate-cli: " + what failed and the
/// system's reason to `errori` and returns null: the program then ends with status 2, having
/// run nothing, as for an engine that cannot start.
std::unique_ptr<GestoreSegnali> PreparaSegnali(std::ostream& errori);

/// One manual update without a window: the options, the path resolution and settings hand-over
/// the window also does, one run of the engine on a message loop with the real clock, and the
/// outcome. Returns the exit status: 0 downloaded or nothing to update, 1 any other outcome of
/// the run, 2 a usage or configuration failure (a deployment file that cannot be read too, a run
/// as root on another user's update tree), an
/// engine that cannot start or an update tree whose lock cannot be taken, 75 another run holds
/// the update tree (in both refusals nothing of the tree was touched), 128 + the signal (130,
/// 143) cancelled by `segnali`.
int EseguiProgramma(const std::vector<std::string>& argomenti,
                    const support::ImpostazioniDistribuzione& distribuzione, Canali canali,
                    GestoreSegnali& segnali);

}  // namespace cli
