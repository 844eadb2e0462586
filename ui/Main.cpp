/*
 * Takes the program from launch to a visible window. Main passes three checks in turn: the
 * instance lock, the deployment file's read error and its warnings. The first two end start-up
 * with a box, the third only informs. It then builds, loads and shows the window, and returns lock
 * and window together for the caller to keep alive. InstallaPuntatoreQt supplies the handler that
 * turns the pointer types set through support::modGenerale into Qt override cursors.
 */
#include "ui/Main.h"

#include <QApplication>
#include <QCursor>

#include "engine/Servizi.h"
#include "platform/Process.h"
#include "support/Distribuzione.h"
#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"
#include "support/modGenerale.h"

namespace ui::modGenerale {

namespace {

constexpr int32_t kTestoTitolo = 1;
constexpr int32_t kTestoIstanzaMultipla = 3;

// Automation-call time-outs: a pending request, a busy component, and no error when busy.
constexpr int32_t kTimeoutRichiestaMs = 20000;
constexpr int32_t kTimeoutServerOccupatoMs = 40000;

Risposta Mostra(const AmbienteFinestra& ambiente, const Messaggio& messaggio) {
    // An empty std::function tests false, so an environment without its own box function gets the
    // real QMessageBox.
    return ambiente.Messaggi ? ambiente.Messaggi(messaggio) : MessageBoxQt(messaggio);
}

}  // namespace

Avvio Main(AmbienteFinestra ambiente, const std::string& eseguibile) {
    Avvio avvio;
    avvio.Istanza = std::make_unique<platform::SingleInstance>(eseguibile);
    if (avvio.Istanza->PrevInstance()) {
        const support::VqRnWebUpdateResDll risorse;
        Mostra(ambiente, {risorse.LoadDllString(kTestoIstanzaMultipla), risorse.LoadDllString(kTestoTitolo),
                          Messaggio::Icona::Stop, Messaggio::Pulsanti::Ok});
        // The lock object goes too, so here both members are null. The other early ends keep
        // Istanza, so Finestra is the one to test.
        avvio.Istanza.reset();
        return avvio;
    }

    // A deployment file that cannot be read ends the program as a fatal path problem does.
    const support::ImpostazioniDistribuzione& distribuzione = ambiente.Servizi->Distribuzione;
    if (!distribuzione.ErroreLettura().empty()) {
        Mostra(ambiente, {distribuzione.ErroreLettura(), platform::TitoloApplicazione(), Messaggio::Icona::Esclamazione,
                          Messaggio::Pulsanti::Ok});
        return avvio;
    }
    // What the deployment file got wrong is said once, before anything relies on it.
    if (!distribuzione.Avvisi().empty()) {
        std::string testo;
        // The newline goes before each later warning, so A and B give two lines with no trailing
        // break.
        for (const std::string& avviso : distribuzione.Avvisi()) testo += (testo.empty() ? "" : "\n") + avviso;
        Mostra(ambiente, {testo, platform::TitoloApplicazione(), Messaggio::Icona::Esclamazione, Messaggio::Pulsanti::Ok});
    }

    using support::modGenerale::ImpostaPuntatoreMouse;
    ImpostaPuntatoreMouse(support::modGenerale::kPuntatoreFrecciaClessidra);
    platform::Process::RequestPendingTimeout(kTimeoutRichiestaMs);
    platform::Process::ServerBusyTimeout(kTimeoutServerOccupatoMs);
    platform::Process::ServerBusyRaiseError(false);
    try {
        // ambiente is moved from here, so any box that needs it must come earlier.
        avvio.Finestra = std::make_unique<frmWebUpdate>(std::move(ambiente));
        avvio.Finestra->Form_Load();
        avvio.Finestra->show();
    } catch (const FineProgramma&) {
        // Does nothing when the constructor threw; after a throw from Form_Load it destroys the
        // window before it is shown.
        avvio.Finestra.reset();
    }
    ImpostaPuntatoreMouse(support::modGenerale::kPuntatorePredefinito);
    return avvio;
}

void InstallaPuntatoreQt() {
    support::modGenerale::ImpostaGestorePuntatore([](int32_t tipo) {
        // Qt stacks override cursors, so going back to the default pops them all.
        if (tipo == support::modGenerale::kPuntatorePredefinito) {
            while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
            return;
        }
        const QCursor cursore(tipo == support::modGenerale::kPuntatoreClessidra ? Qt::WaitCursor : Qt::BusyCursor);
        // Changing the top entry rather than pushing another keeps repeated calls from deepening
        // the stack.
        if (QApplication::overrideCursor() != nullptr) QApplication::changeOverrideCursor(cursore);
        else QApplication::setOverrideCursor(cursore);
    });
}

}  // namespace ui::modGenerale
