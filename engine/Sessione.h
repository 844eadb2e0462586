#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/Servizi.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/FolderLock.h"
#include "platform/VqErrore.h"
#include "support/PercorsiLavoro.h"

namespace engine {

/// The credentials and the proxy of one run, as the user gave them.
struct Credenziali {
    std::string HttpUtente;
    std::string HttpPassword;
    /// Empty: no proxy.
    std::string ProxyHost;
    int32_t ProxyPorta = 0;
    std::string ProxyUtente;
    std::string ProxyPassword;
};

/// Another run (the window, or a console run from a timer) holds the update tree: its start
/// would empty Download under it. Raised with number 1777 and a text that names the holder.
class AggiornamentoInCorso : public platform::VqErrore {
public:
    AggiornamentoInCorso(const std::string& cartella, int32_t processo);
    /// The holder's process id, 0 when it could not be told.
    int32_t Processo() const { return mlngProcesso; }

private:
    int32_t mlngProcesso;
};

/// The update tree's lock file cannot be taken at all (no right to it, a folder or a link in
/// its place): running without it could break another run, so none starts. Raised with number
/// 1777 and a text that names the file and the system's reason.
class BloccoNonDisponibile : public platform::VqErrore {
public:
    BloccoNonDisponibile(const std::string& file, int errore);
};

/// The update tree's run lock, one per tree whichever program runs it.
inline constexpr const char* kFileBlocco = ".vqrn-webupdate.lock";

/// What both programs say of a proxy whose port is no port: it names the key the port is read
/// from and `fileConfigurazione`, the file that holds it.
std::string MessaggioPortaProxy(const std::string& fileConfigurazione);

/// A proxy the transfers can use: none (a host of blanks is none), or a port from 1 to 65535.
bool ProxyUtilizzabile(const Credenziali& credenziali);

/// One engine as a program drives it, shared by the window and the console program: created
/// with its sink, connected to the program's listener, handed the working paths and the settings of
/// "Server web update", started, given the credentials and the selection of each run, and at
/// the end cancelled, stopped and terminated, each wait bounded. Runs on the services' loop.
class Sessione {
public:
    /// How long the start waits for the engine to report it started; it needs one tick (250 ms).
    static constexpr std::chrono::milliseconds kAttesaAvvio{30000};
    /// How long each step of the close waits for the engine; it needs a tick or two.
    static constexpr std::chrono::milliseconds kAttesaArresto{60000};

    /// Creates the engine with its sink. `servizi` and `percorsi` must outlive the session.
    Sessione(const Servizi& servizi, const support::PercorsiLavoro& percorsi);
    /// Detaches the listener and terminates an engine that is stopped; never waits or throws.
    ~Sessione();
    Sessione(const Sessione&) = delete;
    Sessione& operator=(const Sessione&) = delete;

    /// The settings hand-over: first the update tree's run lock (held until the session ends;
    /// AggiornamentoInCorso when another run holds it, BloccoNonDisponibile when it cannot be
    /// taken, each with nothing of the tree touched), then the paths,
    /// SiglaCliente, IgnoraBloccoUpdate, ApplicazioniDaScaricare 15, UrlUpdate and the search
    /// folder with its switch, Inizializza,
    /// Avvia and the wait for state 4. Returns what the connection boxes start with. The engine's
    /// own errors pass through; an engine that has not started within `limite` throws VqErrore
    /// 1777.
    support::CampiConnessione Avvia(std::chrono::milliseconds limite = kAttesaAvvio);
    /// Before Avvia: the update set comes from `cartella`, not from what the configuration
    /// names (the console program's --cartella).
    void UsaCartella(const std::string& cartella) { mstrCartella = cartella; }

    /// Hands over the credentials, the proxy (its host without blanks around it) and the
    /// selection, then asks for a run. Throws VqErrore 380 for a proxy that is not usable, and
    /// the engine's 445 while a run is under way.
    void Scarica(const Credenziali& credenziali, int32_t selezione);

    /// The close: a running update is cancelled and waited for, the engine is stopped and
    /// waited for, then terminated and its sink detached. Throws VqErrore 1777 when the engine
    /// does not get there within `limite` at a step, or the engine's own error; the rest of the
    /// close is then left undone, and a later Chiudi tries again.
    void Chiudi(std::chrono::milliseconds limite = kAttesaArresto);

    /// The listener that the sink reports to, from the engine's first event on (the engine
    /// raises none before Avvia); null detaches it. It must stay valid while connected.
    void Connetti(VqWebUpdateAscoltatore* ascoltatore) { mobjWebUpdateEventi->Connetti(ascoltatore); }

    VqSrvWebUpdate& Motore() { return *mobjWebUpdate; }

private:
    bool Attendi(const std::function<bool()>& condizione, std::chrono::milliseconds limite);

    const Servizi& mobjServizi;
    const support::PercorsiLavoro& mobjPercorsi;
    std::shared_ptr<VqWebUpdateEventi> mobjWebUpdateEventi;
    std::unique_ptr<VqSrvWebUpdate> mobjWebUpdate;
    std::optional<platform::FolderLock> mobjBloccoAlbero;
    std::optional<std::string> mstrCartella;
};

}  // namespace engine
