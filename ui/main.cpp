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

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt looks for a display, so that a server without one can ask too.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::cout << "vqrn-webupdate " << support::kVersioneProgramma << "\n";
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
