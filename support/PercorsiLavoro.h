#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/Distribuzione.h"

namespace platform {
class FileSystem;
}

namespace support {

class VqFileIni;

// Where the program works and what it hands the engine: the resolution of the working folders
// from VqRnConfigurazione.ini and the reading of that file's settings, shared by the window
// and the console program. The configuration file is only read, never written.

/// The resolved paths, without a trailing separator; made once by RisolviPercorsi at start-up
/// and handed down.
struct PercorsiLavoro {
    std::string gstrFileIni;
    std::string gstrPercorsoApplicazione;
    /// The program's own log folder: it ends in "WebUpdate".
    std::string gstrPercorsoLog;
    std::string gstrPercorsoAggiornamenti;
    /// May be empty: this machine publishes nothing then.
    std::string gstrPercorsoPubblicazioneAggiornamenti;
};

inline constexpr const char* kFileConfigurazione = "VqRnConfigurazione.ini";
inline constexpr const char* kMessaggioPercorsoLavoro =
    "Errore di accesso al percorso di lavoro. Verificare il file di configurazione";
/// "Impossibile creare la cartella '" + `cartella` + "'".
std::string MessaggioCreazioneCartella(const std::string& cartella);
/// The detail of a folder that could not be created: `cartella`, then what stands in the way
/// (something of that name, or the folder that should hold it) and the system's reason; "" when
/// nothing does any more.
std::string MotivoCreazioneCartella(const std::string& cartella);

/// Shows one message and ends the program: a message box for the window, standard error and
/// exit status 2 for the console program. `dettaglio` is one line that names the file or folder
/// and the system's reason, beyond the fixed message. It must not return; if it does,
/// RisolviPercorsi throws std::runtime_error with the message rather than go on with unusable
/// paths.
using FineFatale = std::function<void(const std::string& messaggio, const std::string& dettaglio)>;

/// The configuration file the program starts from: `richiesto` (a relative name taken from the
/// current folder) or, when empty, VqRnConfigurazione.ini in the folder of the INI files
/// (CartellaImpostazioni: the program's own, or the system package's /etc/vqrn-webupdate), which
/// is also the application folder of the paths resolved.
std::string FileConfigurazione(const std::string& richiesto);

/// Resolves the five paths with `ini` and creates the log, update and publication folders, one
/// level each, when missing. A work folder that is needed but missing, or a folder that cannot
/// be created, ends in `fineFatale`; so does a run as root on an update tree that is another
/// user's (RifiutoEsecuzioneComeRoot, whose message suggests the program with `argomenti`),
/// before any folder is made. `fileConfigurazione` replaces the program folder's
/// VqRnConfigurazione.ini when not empty (a relative name is taken from the current folder);
/// PercorsoApplicazione in it still moves the later reads.
PercorsiLavoro RisolviPercorsi(const platform::FileSystem& fso, const VqFileIni& ini, const FineFatale& fineFatale,
                               const std::string& fileConfigurazione = {},
                               const std::vector<std::string>& argomenti = {});
/// The same resolution without creating anything (the check of --verifica): the folders may
/// not exist; only a missing work folder that is needed ends in `fineFatale`.
PercorsiLavoro CalcolaPercorsi(const platform::FileSystem& fso, const VqFileIni& ini, const FineFatale& fineFatale,
                               const std::string& fileConfigurazione = {});

/// The engine's settings of section "Server web update".
struct ImpostazioniServer {
    std::string SiglaAggiornamenti;
    bool IgnoraBloccoUpdate = false;
    std::string UrlUpdate;
    /// A folder that holds the update set, for servers without internet (a share, a USB
    /// stick); it is used instead of the update server when UsaPercorsoRicercaAggiornamenti
    /// is set.
    std::string PercorsoRicercaAggiornamenti;
    bool UsaPercorsoRicercaAggiornamenti = false;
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
    /// What the start-up says of the section, once: the keys AvvisiChiaviServer names, a stored
    /// password the deployment's key does not decrypt (read as empty), a file others may read.
    /// Never holds a secret.
    std::vector<std::string> Avvisi;
};

/// Read from the configuration file; UrlUpdate, HttpUtente and HttpPassword default to the
/// deployment's. An encrypted value that cannot be decrypted reads as empty, with a warning.
ImpostazioniServer LeggiImpostazioniServer(const VqFileIni& ini, const PercorsiLavoro& percorsi,
                                           const ImpostazioniDistribuzione& distribuzione);
CampiConnessione LeggiCampiConnessione(const VqFileIni& ini, const PercorsiLavoro& percorsi,
                                       const ImpostazioniDistribuzione& distribuzione);
/// One warning for each key of section "Server web update" that is none of the program's, naming
/// the configuration file, the section, the key and the known key it most resembles. The other
/// sections are shared with the product's other programs and are not looked at.
std::vector<std::string> AvvisiChiaviServer(const VqFileIni& ini, const PercorsiLavoro& percorsi);

}  // namespace support
