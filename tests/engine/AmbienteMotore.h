#pragma once

#include <memory>
#include <string>

#include "RegistratoreEventi.h"
#include "ServiziProva.h"
#include "engine/VqSrvWebUpdate.h"
#include "fixtures/TempDir.h"
#include "platform/PlainMessageLoop.h"
#include "support/Distribuzione.h"

namespace engine {

/// The tests' window onto the engine's private steps.
class VqSrvWebUpdateProva {
public:
    static int32_t AnalizzaAggiornamenti(VqSrvWebUpdate& m) { return m.AnalizzaAggiornamenti(); }
    static std::string VersioneProdottoInstallato(VqSrvWebUpdate& m, const std::string& nome,
                                                  const std::string& codice, bool estesa) {
        return m.VersioneProdottoInstallato(nome, codice, estesa);
    }
    static bool SorgenteInstallazioneDisponibile(VqSrvWebUpdate& m, const std::string& nome,
                                                 const std::string& codice) {
        return m.SorgenteInstallazioneDisponibile(nome, codice);
    }
    static std::string VersionePacchettoMsi(VqSrvWebUpdate& m, const std::string& percorso, bool estesa) {
        return m.VersionePacchettoMsi(percorso, estesa);
    }
    static std::string VersioneFile(VqSrvWebUpdate& m, const std::string& percorso) {
        return m.VersioneFile(percorso);
    }
    static int32_t IntervalloTimer(const VqSrvWebUpdate& m) { return m.mobjTimer->TimerInterval(); }
    /// From the unpacking step's tick until it sets activity 37, and while the worker publishes
    /// or repairs a publication.
    static bool LavoroInCorso(const VqSrvWebUpdate& m) {
        return m.mobjUnzip != nullptr || m.mblnPubblicazioneInCorso || m.mblnRiparazioneInCorso ||
               m.mblnCopiaInLettura;
    }
};

/// An engine in a temporary installation: its folders, a deployment file naming a products
/// file and a hive file inside the folder, the test services (scripted transfers and installer
/// unless chosen real), a sink that records every event, and a message loop on a manual clock.
struct AmbienteMotore {
    static constexpr const char* kCodiceServer = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
    static constexpr const char* kCodiceClient = "{7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D}";

    fixtures::TempDir dir;
    std::string aggiornamenti = dir.File("Aggiornamenti");
    std::string log = dir.File("Log");
    std::string applicazione = dir.File("Applicazione");
    std::string pubblicazione = dir.File("Pubblicazione");
    std::string fileProdotti = dir.File("products.ini");
    std::string fileRegistro = dir.File("HKEY_LOCAL_MACHINE.reg");

    platform::ManualClock clock;
    platform::PlainMessageLoop loop{clock};
    std::unique_ptr<support::ImpostazioniDistribuzione> distribuzione;
    std::unique_ptr<ServiziProva> servizi;
    std::shared_ptr<VqWebUpdateEventi> sink = std::make_shared<VqWebUpdateEventi>();
    RegistratoreEventi eventi;
    std::unique_ptr<VqSrvWebUpdate> motore;

    /// `impostazioni`: lines of the deployment's [Distribuzione] section, CR LF between them.
    explicit AmbienteMotore(ScelteServizi scelte = {}, const std::string& impostazioni = {});
    ~AmbienteMotore();

    /// What the scripted transfers answer and the Gets they received.
    fixtures::CopioneHttp& Http() { return servizi->copione; }
    /// What the scripted installer knows.
    fixtures::TabelleInstaller& Installer() { return servizi->installer; }

    /// Connects the sink and sets every path, the URL and the selection; does not initialise.
    void Configura(int32_t selezione = 15);
    /// Configura, Inizializza, Avvia and the first tick: the engine is in state 4.
    void Avvia(int32_t selezione = 15);

    /// Moves the manual clock by `ms`, then lets the worker, which works in real time, finish
    /// the unpacking or the publication it is in, delivering its reports as they come.
    void Avanza(int64_t ms);
    /// The second half of Avanza alone; throws std::runtime_error when the worker is still busy
    /// after a minute.
    void AttendiLavoro();
};

}  // namespace engine
