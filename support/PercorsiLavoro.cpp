#include "support/PercorsiLavoro.h"

#include <cmath>
#include <filesystem>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/MessageLoop.h"
#include "platform/ProgramPath.h"
#include "platform/RegistryStore.h"
#include "support/OggettiCondivisi.h"
#include "platform/VqErrore.h"
#include "support/modGenerale.h"
#include "support/modPausa.h"

namespace support {

std::string gstrFileIni;
std::string gstrPercorsoApplicazione;
std::string gstrPercorsoLog;
std::string gstrPercorsoAggiornamenti;
std::string gstrPercorsoPubblicazioneAggiornamenti;

namespace {

constexpr const char* kPercorsi = "Percorsi";
constexpr const char* kServerWebUpdate = "Server web update";
constexpr int16_t kLunghezzaValore = 255;
constexpr int32_t kPausaAttesaMs = 50;

std::string LeggiTesto(const char* sezione, const char* chiave, const std::string& predefinito = {}) {
    return gobjFileIni->ReadIniString(gstrFileIni, sezione, chiave, predefinito, kLunghezzaValore);
}

std::string LeggiPercorso(const char* chiave) {
    return modGenerale::EspandiPercorso(LeggiTesto(kPercorsi, chiave));
}

std::string LeggiCifrato(const char* chiave, const std::string& predefinito) {
    try {
        return gobjFileIni->ReadIniEncrypted(gstrFileIni, kServerWebUpdate, chiave, predefinito,
                                             kLunghezzaValore);
    } catch (const platform::VqErrore& errore) {
        // Not in the encrypted form: an empty password fails visibly at the server, later.
        platform::ErroreCorrente().Registra(errore);
        return {};
    }
}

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

[[noreturn]] void Fatale(const FineFatale& fineFatale, const std::string& messaggio) {
    fineFatale(messaggio);
    throw std::runtime_error(messaggio);
}

void CreaSeManca(const std::string& cartella, const FineFatale& fineFatale) {
    try {
        if (!gobjFso->FolderExists(cartella)) gobjFso->CreateFolder(cartella);
    } catch (const platform::VqErrore&) {
        Fatale(fineFatale, MessaggioCreazioneCartella(cartella));
    }
}

}  // namespace

std::string MessaggioCreazioneCartella(const std::string& cartella) {
    return "Impossibile creare la cartella '" + cartella + "'";
}

void RisolviPercorsi(const ImpostazioniDistribuzione& distribuzione, const FineFatale& fineFatale,
                     const std::string& fileConfigurazione) {
    
    CreaOggettiCondivisi(distribuzione.ChiaveIni(), distribuzione.SemeGeneratore());

    const std::string programma = modGenerale::EspandiPercorso(platform::ProgramPath::ProgramFolder());
    gstrFileIni = fileConfigurazione.empty()
                      ? platform::JoinPath(programma, kFileConfigurazione)
                      : std::filesystem::absolute(fileConfigurazione).lexically_normal().string();
    gstrPercorsoApplicazione = programma;

    gstrPercorsoLog = LeggiPercorso("PercorsoLog");
    gstrPercorsoAggiornamenti = LeggiPercorso("PercorsoAggiornamenti");

    const std::string applicazione = LeggiPercorso("PercorsoApplicazione");
    if (!applicazione.empty() && gobjFso->FolderExists(applicazione)) {
        gstrPercorsoApplicazione = applicazione;
        gstrFileIni = platform::JoinPath(applicazione, kFileConfigurazione);
    }

    const std::string lavoro = LeggiPercorso("PercorsoLavoro");
    gstrPercorsoPubblicazioneAggiornamenti = LeggiPercorso("PercorsoPubblicazioneAggiornamenti");

    if (gstrPercorsoLog.empty()) gstrPercorsoLog = LeggiPercorso("PercorsoLog");
    if (gstrPercorsoAggiornamenti.empty()) gstrPercorsoAggiornamenti = LeggiPercorso("PercorsoAggiornamenti");

    const bool lavoroEsiste = !lavoro.empty() && gobjFso->FolderExists(lavoro);
    if (gstrPercorsoLog.empty() || gstrPercorsoAggiornamenti.empty()) {
        if (!lavoroEsiste) Fatale(fineFatale, kMessaggioPercorsoLavoro);
        if (gstrPercorsoLog.empty()) gstrPercorsoLog = platform::JoinPath(lavoro, "Log");
        if (gstrPercorsoAggiornamenti.empty()) {
            gstrPercorsoAggiornamenti = platform::JoinPath(lavoro, "Aggiornamenti");
        }
    }
    if (gstrPercorsoPubblicazioneAggiornamenti.empty() && lavoroEsiste) {
        gstrPercorsoPubblicazioneAggiornamenti = platform::JoinPath(lavoro, "VhRnWebUpdate");
    }

    CreaSeManca(gstrPercorsoLog, fineFatale);
    gstrPercorsoLog = platform::JoinPath(gstrPercorsoLog, "WebUpdate");
    CreaSeManca(gstrPercorsoLog, fineFatale);
    CreaSeManca(gstrPercorsoAggiornamenti, fineFatale);
    if (!gstrPercorsoPubblicazioneAggiornamenti.empty()) {
        CreaSeManca(gstrPercorsoPubblicazioneAggiornamenti, fineFatale);
    }
}

ImpostazioniServer LeggiImpostazioniServer(const ImpostazioniDistribuzione& distribuzione) {
    ImpostazioniServer server;
    server.SiglaAggiornamenti = LeggiTesto(kServerWebUpdate, "SiglaAggiornamenti");
    server.IgnoraBloccoUpdate = gobjFileIni->ReadIniBoolean(gstrFileIni, kServerWebUpdate, "IgnoraBloccoUpdate", false);
    server.UrlUpdate = LeggiTesto(kServerWebUpdate, "UrlUpdate", distribuzione.UrlUpdate());
    return server;
}

CampiConnessione LeggiCampiConnessione(const ImpostazioniDistribuzione& distribuzione) {
    CampiConnessione campi;
    campi.ProxyHost = LeggiTesto(kServerWebUpdate, "ProxyHost");
    campi.ProxyPorta = Decimale(gobjFileIni->ReadIniNumber(gstrFileIni, kServerWebUpdate, "ProxyPorta", 0));
    campi.ProxyUtente = LeggiTesto(kServerWebUpdate, "ProxyUtente");
    campi.ProxyPassword = LeggiCifrato("ProxyPassword", {});
    campi.HttpUtente = LeggiTesto(kServerWebUpdate, "HttpUtente", distribuzione.HttpUtente());
    campi.HttpPassword = LeggiCifrato("HttpPassword", distribuzione.HttpPassword());
    return campi;
}

bool AttendiCondizione(const std::function<bool()>& condizione, std::chrono::milliseconds limite) {
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        platform::MessageLoop* loop = platform::MessageLoop::Current();
        if (loop == nullptr || std::chrono::steady_clock::now() >= scadenza) return false;
        modPausa::Pausa(kPausaAttesaMs, false);
        loop->ProcessPendingMessages();
    }
    return true;
}

void SollevaAvvioMancato(std::chrono::milliseconds limite) {
    throw platform::VqErrore(1777, platform::TitoloApplicazione(),
                   "Il motore degli aggiornamenti non si è avviato entro " +
                       std::to_string(limite.count() / 1000) + " secondi");
}

}  // namespace support
