// One whole update run with the real clock against a real server, for bench/run.sh and
// bench/completa.sh: how long the server package takes to arrive, how much memory the run needs
// above the idle engine, how regular the sequencer's ticks stay while the body arrives, and how
// late the loop gets to a 10 ms probe timer while the packages are unpacked and published.
//
//   vqrn-bench-run URL CARTELLA
//
// URL serves a manifest offering only "Vequor Server RN.zip" (plus the update module);
// CARTELLA is an empty folder for the installation. Prints one line of key=value figures;
// exits 1 when the run does not end with error 8.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MemoriaResidente.h"
#include "engine/ServiziProgramma.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/PlainMessageLoop.h"
#include "support/Distribuzione.h"

namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

// Activity codes of the server package's transfer and of the unpacking step.
constexpr int32_t kTrasferimentoServer = 10, kServerArrivato = 11;
constexpr int32_t kInizioScompattazione = 22, kFineEsecuzione = 37;
constexpr int32_t kStatoAvviato = 4;
constexpr int32_t kAggiornamentoScaricato = 8;

double Secondi(Orologio::time_point da, Orologio::time_point a) {
    return std::chrono::duration<double>(a - da).count();
}

/// Notes when things happen; stops the loop once the engine is idle in state 4 and again when
/// the run is over.
struct Cronometro : engine::VqWebUpdateAscoltatore {
    platform::MessageLoop& loop;
    std::string pacchetto;  // the server package as it lies in Download once it has arrived
    bool inCorso = false;
    bool trasferimento = false;
    int32_t errore = -1;
    int64_t byte = 0;
    bool scompattazione = false;  // from activity 22 to the end of the run
    Orologio::time_point inizioTrasferimento, fineTrasferimento, inizioScompattazione, fineScompattazione;
    std::vector<Orologio::time_point> battiti;  // the tick that started the transfer, then each progress tick

    Cronometro(platform::MessageLoop& l, std::string p) : loop(l), pacchetto(std::move(p)) {}

    void CambioStato(engine::VqWebUpdateStato& s) override {
        if (!inCorso && s.Codice() == kStatoAvviato) loop.Quit();
    }
    void NotificaErrore(engine::VqWebUpdateErrore& e) override { errore = e.Codice(); }
    void AvanzamentoDownload(int32_t, int32_t, const std::string&) override {
        if (trasferimento) battiti.push_back(Orologio::now());
    }
    void CambioAttivita(engine::VqWebUpdateAttivita& a) override {
        const auto adesso = Orologio::now();
        switch (a.Codice()) {
            case kTrasferimentoServer:
                trasferimento = true;
                inizioTrasferimento = adesso;
                battiti = {adesso};
                break;
            case kServerArrivato:
                if (!trasferimento) break;
                trasferimento = false;
                fineTrasferimento = adesso;
                // The last report came from the end of the transfer, not from a tick.
                if (battiti.size() > 1) battiti.pop_back();
                if (struct stat st {}; ::stat(pacchetto.c_str(), &st) == 0) byte = st.st_size;
                break;
            case kInizioScompattazione:
                inizioScompattazione = adesso;
                scompattazione = true;
                break;
            case kFineEsecuzione:
                fineScompattazione = adesso;
                break;
            case 0:
                scompattazione = false;
                if (inCorso) loop.Quit();
                break;
            default:
                break;
        }
    }
};

int Esegui(const std::string& url, const fs::path& cartella) {
    const fs::path aggiornamenti = cartella / "Aggiornamenti";
    for (const char* nome : {"Aggiornamenti", "Log", "Applicazione", "Pubblicazione"}) {
        fs::create_directories(cartella / nome);
    }
    const fs::path ini = cartella / "VqRnDistribuzione.ini";
    std::ofstream(ini) << "[Piattaforma]\r\nFileRegistro=" << (cartella / "HKEY_LOCAL_MACHINE.reg").string()
                       << "\r\nFileProdottiInstallati=" << (cartella / "products.ini").string() << "\r\n";

    platform::SteadyClock orologio;
    platform::PlainMessageLoop loop(orologio);
    support::ImpostazioniDistribuzione distribuzione(ini.string(), cartella.string());
    const engine::ServiziProgramma servizi(loop, orologio, distribuzione);
    auto sink = std::make_shared<engine::VqWebUpdateEventi>();
    Cronometro cronometro(loop, (aggiornamenti / "Download" / "Tmp_Vequor Server RN.zip").string());
    sink->Connetti(&cronometro);

    engine::VqSrvWebUpdate motore(servizi.Servizi());
    motore.WebUpdateEventi(sink);
    motore.PercorsoAggiornamenti(aggiornamenti.string());
    motore.PercorsoLog((cartella / "Log").string());
    motore.PercorsoApplicazione((cartella / "Applicazione").string());
    motore.PercorsoPubblicazioneAggiornamenti((cartella / "Pubblicazione").string());
    motore.UrlUpdate(url);
    motore.ApplicazioniDaScaricare(engine::VqSrvWebUpdate::kServer);
    motore.Inizializza();
    motore.Avvia();
    loop.Run();  // until the first tick has brought the engine to state 4

    const int64_t inattivo = bench::MemoriaResidente::KiB("VmRSS");
    const bool piccoAzzerato = bench::MemoriaResidente::AzzeraPicco();
    // The probe: how much later than its interval each tick comes while the worker unpacks.
    constexpr int32_t kSondaMs = 10;
    double ritardoMassimo = 0;
    Orologio::time_point ultimaSonda = Orologio::now();
    const uint32_t sonda = loop.SetTimer(0, kSondaMs, [&](uint32_t) {
        const auto adesso = Orologio::now();
        if (cronometro.scompattazione) {
            ritardoMassimo = std::max(ritardoMassimo, Secondi(ultimaSonda, adesso) * 1000 - kSondaMs);
        }
        ultimaSonda = adesso;
    });
    const auto inizio = Orologio::now();
    cronometro.inCorso = true;
    motore.CheckUpdate();
    loop.Run();  // until the activity is back to 0
    const auto fine = Orologio::now();
    loop.KillTimer(sonda);
    const int64_t picco = bench::MemoriaResidente::KiB("VmHWM");

    double scartoMassimo = 0, minimo = 1e9, massimo = 0;
    for (size_t i = 1; i < cronometro.battiti.size(); ++i) {
        const double ms = Secondi(cronometro.battiti[i - 1], cronometro.battiti[i]) * 1000;
        minimo = std::min(minimo, ms);
        massimo = std::max(massimo, ms);
        scartoMassimo = std::max(scartoMassimo, std::abs(ms - engine::VqSrvWebUpdate::kIntervalloAttivo));
    }
    const size_t intervalli = cronometro.battiti.empty() ? 0 : cronometro.battiti.size() - 1;
    std::printf(
        "errore=%d byte=%lld trasferimento_s=%.4f scompattazione_s=%.3f esecuzione_s=%.3f "
        "rss_inattivo_kib=%lld picco_kib=%lld sopra_inattivo_kib=%lld picco_azzerato=%d "
        "battiti=%zu battito_min_ms=%.1f battito_max_ms=%.1f scarto_max_ms=%.1f latenza_max_ms=%.1f\n",
        cronometro.errore, static_cast<long long>(cronometro.byte),
        Secondi(cronometro.inizioTrasferimento, cronometro.fineTrasferimento),
        Secondi(cronometro.inizioScompattazione, cronometro.fineScompattazione), Secondi(inizio, fine),
        static_cast<long long>(inattivo), static_cast<long long>(picco), static_cast<long long>(picco - inattivo),
        piccoAzzerato ? 1 : 0, intervalli, intervalli ? minimo : 0.0, massimo, scartoMassimo, ritardoMassimo);
    return cronometro.errore == kAggiornamentoScaricato && cronometro.byte > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL CARTELLA\n", argv[0]);
        return 2;
    }
    try {
        return Esegui(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
