// The window program: one QApplication, the engine's message loop on it, and the start-up.
#include <QApplication>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ServiziProgramma.h"
#include "platform/Clock.h"
#include "platform/ProgramPath.h"
#include "support/Distribuzione.h"
#include "support/VersioneProgramma.h"
#include "ui/Main.h"
#include "ui/QtMessageLoop.h"
#include "ui/TraduzioniQt.h"

namespace {

constexpr int kUscitaConfigurazione = 2;

constexpr const char* kTestoUso =
    "Uso: vqrn-webupdate [--help | --version]\n"
    "\n"
    "Esegue un aggiornamento manuale in una finestra. Senza un display si usa\n"
    "vqrn-webupdate-cli (vqrn-webupdate-cli --help).\n"
    "\n"
    "  --help     questo aiuto\n"
    "  --version  la versione del programma\n"
    "\n"
    "Valgono anche le opzioni di ogni programma Qt (-platform, -display, ...).\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt looks for a display, so that a server without one can ask too: Qt
    // aborts when it finds none.
    for (int i = 1; i < argc; ++i) {
        const std::string_view opzione(argv[i]);
        if (opzione == "--version") {
            std::cout << "vqrn-webupdate " << support::kVersioneProgramma << "\n";
            return 0;
        }
        if (opzione == "--help" || opzione == "-h") {
            std::cout << kTestoUso;
            return 0;
        }
    }
    QApplication applicazione(argc, argv);
    const std::unique_ptr<QTranslator> traduzioniQt = ui::CaricaTraduzioniQt();
    ui::QtMessageLoop ciclo;
    ui::modGenerale::InstallaPuntatoreQt();
    // Reading the deployment settings sets the application title of every box.
    const support::ImpostazioniDistribuzione& distribuzione = support::ImpostazioniDistribuzione::Programma();
    platform::SteadyClock orologio;
    const engine::ServiziProgramma programma(ciclo, orologio, distribuzione);
    ui::AmbienteFinestra ambiente;
    ambiente.Servizi = &programma.Servizi();
    ui::modGenerale::Avvio avvio = ui::modGenerale::Main(std::move(ambiente), platform::ProgramPath::ExecutableFile());
    // A fatal path problem ends as a configuration failure; a second instance ends quietly.
    if (!avvio.Finestra) return avvio.Istanza ? kUscitaConfigurazione : 0;
    return QApplication::exec();
}
