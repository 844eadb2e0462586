#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Esito.h"
#include "cli/Programma.h"
#include "cli/Segnali.h"
#include "support/Distribuzione.h"

int main(int argc, char** argv) {
    // Numbers in the configuration file follow the user's regional settings, as in the window.
    std::setlocale(LC_ALL, "");
    // Before any other thread starts, so that every thread leaves SIGINT and SIGTERM to it.
    const std::unique_ptr<cli::GestoreSegnali> segnali = cli::PreparaSegnali(std::cerr);
    if (!segnali) return cli::kUscitaConfigurazione;

    winsize finestra{};
    const bool terminale = ::isatty(STDERR_FILENO) == 1;
    const int colonne = terminale && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &finestra) == 0 && finestra.ws_col > 0
                            ? finestra.ws_col
                            : 80;
    try {
        return cli::EseguiProgramma(std::vector<std::string>(argv + 1, argv + argc),
                                    support::ImpostazioniDistribuzione::Programma(),
                                    cli::Canali{STDIN_FILENO, std::cout, std::cerr, terminale, colonne}, *segnali);
    } catch (const std::exception& errore) {
        std::cerr << cli::kPrefisso << errore.what() << "\n";
        return cli::kUscitaFallita;
    }
}
