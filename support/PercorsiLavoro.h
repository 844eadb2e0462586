#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "support/Distribuzione.h"

/// Where the program works and what it hands the engine: the resolution of the working folders
/// from VqRnConfigurazione.ini and the hand-over of that file's settings, shared by the window
/// and the console program. The configuration file is only read, never written.
namespace support {

/// The resolved paths, program-wide, without a trailing separator; filled by RisolviPercorsi.
extern std::string gstrFileIni;
extern std::string gstrPercorsoApplicazione;
/// The program's own log folder: it ends in "WebUpdate" once resolved.
extern std::string gstrPercorsoLog;
extern std::string gstrPercorsoAggiornamenti;
/// May be empty: this machine publishes nothing then.
extern std::string gstrPercorsoPubblicazioneAggiornamenti;

inline constexpr const char* kFileConfigurazione = "VqRnConfigurazione.ini";
inline constexpr const char* kMessaggioPercorsoLavoro =
    "Errore di accesso al percorso di lavoro. Verificare il file di configurazione";
/// "Impossibile creare la cartella '" + `cartella` + "'".
std::string MessaggioCreazioneCartella(const std::string& cartella);

/// Shows one message and ends the program: a message box for the window, standard error and
/// exit status 2 for the console program. It must not return; if it does, RisolviPercorsi
/// throws std::runtime_error with the message rather than go on with unusable paths.
using FineFatale = std::function<void(const std::string& messaggio)>;

/// Points the registry layer at the deployment's hive, creates the shared objects gobjFso,
/// gobjFileIni (keyed) and gobjResDll, then resolves the five paths and creates the log,
/// update and publication folders, one level each, when missing. A work folder that is needed
/// but missing, or a folder that cannot be created, ends in `fineFatale`.
/// `fileConfigurazione` replaces the program folder's VqRnConfigurazione.ini when not empty
/// (a relative name is taken from the current folder); PercorsoApplicazione in it still moves
/// the later reads.
void RisolviPercorsi(const ImpostazioniDistribuzione& distribuzione, const FineFatale& fineFatale,
                     const std::string& fileConfigurazione = {});

/// The engine's settings of section "Server web update".
struct ImpostazioniServer {
    std::string SiglaAggiornamenti;
    bool IgnoraBloccoUpdate = false;
    std::string UrlUpdate;
};

/// What the window's six connection boxes start with, in the order they are filled.
/// ProxyPorta is the configured number written out in decimal ("0" when missing).
struct CampiConnessione {
    std::string ProxyHost;
    std::string ProxyPorta;
    std::string ProxyUtente;
    std::string ProxyPassword;
    std::string HttpUtente;
    std::string HttpPassword;
};

/// Read from gstrFileIni; UrlUpdate, HttpUtente and HttpPassword default to the deployment's.
/// An encrypted value that cannot be decrypted reads as empty.
ImpostazioniServer LeggiImpostazioniServer(const ImpostazioniDistribuzione& distribuzione);
CampiConnessione LeggiCampiConnessione(const ImpostazioniDistribuzione& distribuzione);

/// Lets the current message loop run, a 50 ms pause and its pending messages at a time, until
/// `condizione` holds (checked first, so an immediate success never pauses). False when
/// `limite` passes first or no message loop lives on this thread.
bool AttendiCondizione(const std::function<bool()>& condizione, std::chrono::milliseconds limite);

/// How long the hand-over waits for the engine to report it started; the engine needs one
/// tick (250 ms) for it.
inline constexpr std::chrono::milliseconds kAttesaAvvio{30000};

/// The settings hand-over to a newly created engine with its sink set (`Motore` is
/// engine::VqSrvWebUpdate; a template so that this layer stays below the engine): the paths,
/// SiglaCliente, IgnoraBloccoUpdate, ApplicazioniDaScaricare 15 and UrlUpdate, the connection
/// boxes, then Inizializza, Avvia and the wait for state 4. An engine already initialised is
/// left alone and `campi` untouched. The engine's own errors pass through; an engine that has
/// not started within `limite` throws VqErrore 1777.
template <typename Motore>
void ConsegnaImpostazioni(Motore& motore, const ImpostazioniDistribuzione& distribuzione,
                          CampiConnessione& campi, std::chrono::milliseconds limite = kAttesaAvvio);

/// The engine that did not start in time.
[[noreturn]] void SollevaAvvioMancato(std::chrono::milliseconds limite);

template <typename Motore>
void ConsegnaImpostazioni(Motore& motore, const ImpostazioniDistribuzione& distribuzione,
                          CampiConnessione& campi, std::chrono::milliseconds limite) {
    if (motore.Inizializzato()) return;
    motore.PercorsoAggiornamenti(gstrPercorsoAggiornamenti);
    motore.PercorsoLog(gstrPercorsoLog);
    motore.PercorsoApplicazione(gstrPercorsoApplicazione);
    motore.PercorsoPubblicazioneAggiornamenti(gstrPercorsoPubblicazioneAggiornamenti);
    const ImpostazioniServer server = LeggiImpostazioniServer(distribuzione);
    motore.SiglaCliente(server.SiglaAggiornamenti);
    motore.IgnoraBloccoUpdate(server.IgnoraBloccoUpdate);
    motore.ApplicazioniDaScaricare(15);
    motore.UrlUpdate(server.UrlUpdate);
    campi = LeggiCampiConnessione(distribuzione);
    motore.Inizializza();
    motore.Avvia();
    // Bounded: an engine whose timer never ticks must not hang the program.
    if (!AttendiCondizione([&motore] { return motore.Stato().Codice() == 4; }, limite)) {
        SollevaAvvioMancato(limite);
    }
}

}  // namespace support
