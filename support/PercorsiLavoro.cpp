#include "support/PercorsiLavoro.h"

#include <cmath>
#include <filesystem>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/PathProblem.h"
#include "platform/VqErrore.h"
#include "support/AvvisiPassword.h"
#include "support/CartellaImpostazioni.h"
#include "support/ChiaviConosciute.h"
#include "support/EsecuzioneComeRoot.h"
#include "support/VqFileIni.h"
#include "support/modGenerale.h"

namespace support {

namespace {

constexpr const char* kPercorsi = "Percorsi";
constexpr const char* kServerWebUpdate = "Server web update";
constexpr int16_t kLunghezzaValore = 255;

// Every key of "Server web update", a section only this program reads: the readers below name
// only these, and the section's other keys are warned about. "Percorsi" is shared with the
// product's other programs, whose keys this program does not know.
constexpr const char* kChiaviServer[] = {
    "SiglaAggiornamenti", "IgnoraBloccoUpdate", "UrlUpdate", "PercorsoRicercaAggiornamenti",
    "UsaPercorsoRicercaAggiornamenti", "ProxyHost", "ProxyPorta", "ProxyUtente", "ProxyPassword", "HttpUtente",
    "HttpPassword",
};
constexpr SezioneConosciuta kSezioniServer[] = {{kServerWebUpdate, kChiaviServer}};
using ChiaveServer = ChiaveConosciuta<kSezioniServer>;

// The reads of one configuration file.
struct Configurazione {
    const VqFileIni& ini;
    const std::string& file;

    std::string Testo(const char* sezione, const char* chiave, const std::string& predefinito = {}) const {
        return ini.ReadIniString(file, sezione, chiave, predefinito, kLunghezzaValore);
    }
    std::string Testo(ChiaveServer chiave, const std::string& predefinito = {}) const {
        return Testo(chiave.Sezione(), chiave.Nome(), predefinito);
    }
    bool Booleano(ChiaveServer chiave) const { return ini.ReadIniBoolean(file, chiave.Sezione(), chiave.Nome(), false); }
    double Numero(ChiaveServer chiave) const { return ini.ReadIniNumber(file, chiave.Sezione(), chiave.Nome(), 0); }
    std::string Percorso(const char* chiave) const { return modGenerale::EspandiPercorso(Testo(kPercorsi, chiave)); }
    /// A value the key does not decrypt is said once and read as empty: a wrong password would
    /// fail at the server with no word of why.
    std::string Cifrato(ChiaveServer chiave, const std::string& predefinito, std::vector<std::string>& avvisi) const {
        if (!ini.IsEncryptedReadable(file, chiave.Sezione(), chiave.Nome(), predefinito, kLunghezzaValore)) {
            avvisi.push_back(file + ": " + AvvisoNonDecifrabile(chiave.Nome()));
            return {};
        }
        return ini.ReadIniEncrypted(file, chiave.Sezione(), chiave.Nome(), predefinito, kLunghezzaValore);
    }
};

// The number as the window's port box shows it.
std::string Decimale(double numero) {
    if (std::isfinite(numero) && std::trunc(numero) == numero && std::fabs(numero) < 1e15) {
        return std::to_string(static_cast<long long>(numero));
    }
    std::ostringstream testo;
    testo.imbue(std::locale::classic());
    testo.precision(15);
    testo << numero;
    return testo.str();
}

[[noreturn]] void Fatale(const FineFatale& fineFatale, const std::string& messaggio, const std::string& dettaglio) {
    fineFatale(messaggio, dettaglio);
    throw std::runtime_error(messaggio);
}

void CreaSeManca(const platform::FileSystem& fso, const std::string& cartella, const FineFatale& fineFatale) {
    try {
        if (!fso.FolderExists(cartella)) fso.CreateFolder(cartella);
    } catch (const platform::VqErrore& errore) {
        const std::string motivo = MotivoCreazioneCartella(cartella);
        Fatale(fineFatale, MessaggioCreazioneCartella(cartella),
               motivo.empty() ? cartella + ": " + errore.Descrizione() : motivo);
    }
}

// Why the work folder is needed and not there: the configuration file that could not be read,
// the key that is not set, or the folder it names.
std::string MotivoPercorsoLavoro(const std::string& fileIni, const std::string& lavoro) {
    if (const std::string problema = platform::FileProblem(fileIni); !problema.empty()) {
        return "file di configurazione " + fileIni + ": " + problema;
    }
    if (lavoro.empty()) {
        return fileIni + ": PercorsoLavoro non è impostato (senza di esso servono sia PercorsoLog sia PercorsoAggiornamenti)";
    }
    const std::string problema = platform::FolderProblem(lavoro);
    return "PercorsoLavoro " + lavoro + " (" + fileIni + "): " + (problema.empty() ? "non è una cartella" : problema);
}

// The program's folder as path resolution means it: where its configuration is looked for.
std::string CartellaProgramma() { return modGenerale::EspandiPercorso(CartellaImpostazioni()); }

// The configured log folder, which holds the program's own.
std::string CartellaDelRegistro(const PercorsiLavoro& p) {
    return std::filesystem::path(p.gstrPercorsoLog).parent_path().string();
}

}  // namespace

std::string MessaggioCreazioneCartella(const std::string& cartella) {
    return "Impossibile creare la cartella '" + cartella + "'";
}

std::string MotivoCreazioneCartella(const std::string& cartella) {
    const platform::PathFault causa = platform::FolderCreationProblem(cartella);
    if (causa.reason.empty()) return {};
    if (causa.path != cartella) {
        return cartella + ": la cartella che la contiene, " + causa.path + ", non è utilizzabile: " + causa.reason;
    }
    return cartella + ": " + causa.reason;
}

std::string FileConfigurazione(const std::string& richiesto) {
    return richiesto.empty() ? platform::JoinPath(CartellaProgramma(), kFileConfigurazione)
                             : std::filesystem::absolute(richiesto).lexically_normal().string();
}

PercorsiLavoro CalcolaPercorsi(const platform::FileSystem& fso, const VqFileIni& ini, const FineFatale& fineFatale,
                               const std::string& fileConfigurazione) {
    PercorsiLavoro p;
    const Configurazione configurazione{ini, p.gstrFileIni};
    p.gstrFileIni = FileConfigurazione(fileConfigurazione);
    p.gstrPercorsoApplicazione = CartellaProgramma();

    p.gstrPercorsoLog = configurazione.Percorso("PercorsoLog");
    p.gstrPercorsoAggiornamenti = configurazione.Percorso("PercorsoAggiornamenti");

    const std::string applicazione = configurazione.Percorso("PercorsoApplicazione");
    if (!applicazione.empty() && fso.FolderExists(applicazione)) {
        p.gstrPercorsoApplicazione = applicazione;
        p.gstrFileIni = platform::JoinPath(applicazione, kFileConfigurazione);
    }

    const std::string lavoro = configurazione.Percorso("PercorsoLavoro");
    p.gstrPercorsoPubblicazioneAggiornamenti = configurazione.Percorso("PercorsoPubblicazioneAggiornamenti");

    if (p.gstrPercorsoLog.empty()) p.gstrPercorsoLog = configurazione.Percorso("PercorsoLog");
    if (p.gstrPercorsoAggiornamenti.empty()) p.gstrPercorsoAggiornamenti = configurazione.Percorso("PercorsoAggiornamenti");

    const bool lavoroEsiste = !lavoro.empty() && fso.FolderExists(lavoro);
    if (p.gstrPercorsoLog.empty() || p.gstrPercorsoAggiornamenti.empty()) {
        if (!lavoroEsiste) Fatale(fineFatale, kMessaggioPercorsoLavoro, MotivoPercorsoLavoro(p.gstrFileIni, lavoro));
        if (p.gstrPercorsoLog.empty()) p.gstrPercorsoLog = platform::JoinPath(lavoro, "Log");
        if (p.gstrPercorsoAggiornamenti.empty()) {
            p.gstrPercorsoAggiornamenti = platform::JoinPath(lavoro, "Aggiornamenti");
        }
    }
    if (p.gstrPercorsoPubblicazioneAggiornamenti.empty() && lavoroEsiste) {
        p.gstrPercorsoPubblicazioneAggiornamenti = platform::JoinPath(lavoro, "VhRnWebUpdate");
    }
    p.gstrPercorsoLog = platform::JoinPath(p.gstrPercorsoLog, "WebUpdate");
    return p;
}

PercorsiLavoro RisolviPercorsi(const platform::FileSystem& fso, const VqFileIni& ini, const FineFatale& fineFatale,
                               const std::string& fileConfigurazione, const std::vector<std::string>& argomenti) {
    const PercorsiLavoro p = CalcolaPercorsi(fso, ini, fineFatale, fileConfigurazione);
    // Before the first folder is made: made by root, it would stay root's.
    if (const std::string rifiuto = RifiutoEsecuzioneComeRoot(p.gstrPercorsoAggiornamenti, argomenti); !rifiuto.empty()) {
        Fatale(fineFatale, rifiuto, {});
    }
    CreaSeManca(fso, CartellaDelRegistro(p), fineFatale);
    CreaSeManca(fso, p.gstrPercorsoLog, fineFatale);
    CreaSeManca(fso, p.gstrPercorsoAggiornamenti, fineFatale);
    if (!p.gstrPercorsoPubblicazioneAggiornamenti.empty()) {
        CreaSeManca(fso, p.gstrPercorsoPubblicazioneAggiornamenti, fineFatale);
    }
    return p;
}

ImpostazioniServer LeggiImpostazioniServer(const VqFileIni& ini, const PercorsiLavoro& percorsi,
                                           const ImpostazioniDistribuzione& distribuzione) {
    const Configurazione configurazione{ini, percorsi.gstrFileIni};
    ImpostazioniServer server;
    server.SiglaAggiornamenti = configurazione.Testo("SiglaAggiornamenti");
    server.IgnoraBloccoUpdate = configurazione.Booleano("IgnoraBloccoUpdate");
    server.UrlUpdate = configurazione.Testo("UrlUpdate", distribuzione.UrlUpdate());
    server.PercorsoRicercaAggiornamenti = modGenerale::EspandiPercorso(configurazione.Testo("PercorsoRicercaAggiornamenti"));
    server.UsaPercorsoRicercaAggiornamenti = configurazione.Booleano("UsaPercorsoRicercaAggiornamenti");
    return server;
}

std::vector<std::string> AvvisiChiaviServer(const VqFileIni& ini, const PercorsiLavoro& percorsi) {
    return AvvisiChiaviSconosciute(ini.Leggi(percorsi.gstrFileIni), percorsi.gstrFileIni, kSezioniServer, false);
}

CampiConnessione LeggiCampiConnessione(const VqFileIni& ini, const PercorsiLavoro& percorsi,
                                       const ImpostazioniDistribuzione& distribuzione) {
    const Configurazione configurazione{ini, percorsi.gstrFileIni};
    CampiConnessione campi;
    campi.Avvisi = AvvisiChiaviServer(ini, percorsi);
    campi.ProxyHost = configurazione.Testo("ProxyHost");
    campi.ProxyPorta = Decimale(configurazione.Numero("ProxyPorta"));
    campi.ProxyUtente = configurazione.Testo("ProxyUtente");
    campi.ProxyPassword = configurazione.Cifrato("ProxyPassword", {}, campi.Avvisi);
    campi.HttpUtente = configurazione.Testo("HttpUtente", distribuzione.HttpUtente());
    campi.HttpPassword = configurazione.Cifrato("HttpPassword", distribuzione.HttpPassword(), campi.Avvisi);
    if (!configurazione.Testo("ProxyPassword").empty() || !configurazione.Testo("HttpPassword").empty()) {
        const std::string avviso = AvvisoFileLeggibile(percorsi.gstrFileIni);
        if (!avviso.empty()) campi.Avvisi.push_back(percorsi.gstrFileIni + ": " + avviso);
    }
    return campi;
}

}  // namespace support
