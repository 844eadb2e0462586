// The manifest and the update decision: a whole run of the engine, on a manual clock with
// scripted transfers, against a server that holds every package and serves the fuzzed manifest.
// Beyond not crashing: the run always ends; it fetches nothing but the manifest and archives of
// the package table that the analysis found, each once; a manifest of another format version
// ends the run with error 4 and fetches no package; a run that ends well fetched no package
// whose [Sha256] entry differs from it.
// Input: the manifest.

#include <map>

#include "../engine/AmbienteMotore.h"
#include "Fuzz.h"
#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "platform/Sha256.h"
#include "platform/Text.h"
#include "support/VqFileIni.h"

namespace {

constexpr int32_t kMassimoTick = 400;
constexpr const char* kSigla = "CL";

// The bit of each archive the run may fetch.
const std::map<std::string, int32_t>& Archivi() {
    static const std::map<std::string, int32_t> archivi = [] {
        std::map<std::string, int32_t> a;
        for (const engine::Pacchetto& p : engine::kPacchetti) a[p.NomeArchivio(kSigla)] = p.bit;
        return a;
    }();
    return archivi;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir sitoDir;
    static const bool sitoPronto = (fixtures::ScriviInsieme(sitoDir.Path()), true);
    (void)sitoPronto;
    const std::string manifesto(reinterpret_cast<const char*>(data), size);
    fixtures::WriteFile(sitoDir.Path() / engine::kNomeManifesto, manifesto);

    engine::AmbienteMotore a;
    engine::VqSrvWebUpdate& m = *a.motore;
    a.Http().Servi(sitoDir.Path());
    a.Configura(engine::VqSrvWebUpdate::kTutto);
    m.SiglaCliente(kSigla);
    m.Inizializza();
    m.Avvia();
    a.clock.Advance(engine::VqSrvWebUpdate::kIntervalloAttivo);
    m.HttpUtente("vqrnupdate");
    m.HttpPassword("Segreta.1");

    bool errore4 = false;
    a.eventi.Reazione = [&](const std::string& evento) { errore4 = errore4 || evento == "errore 4"; };
    m.CheckUpdate();
    int32_t tick = 0;
    do {
        a.Avanza(engine::VqSrvWebUpdate::kIntervalloAttivo);  // unpacking works in real time
    } while ((m.Attivita().Codice() != engine::Codici::kNessunaAttivita ||
              m.Stato().Codice() == engine::Codici::kStatoArrestoInCorso) &&
             ++tick < kMassimoTick);
    fuzz::Verifica(tick < kMassimoTick, "the run ends");

    std::map<std::string, int> volte;
    for (const std::string& nome : a.Http().FileRichiesti()) {
        if (nome == engine::kNomeManifesto) continue;
        const auto archivio = Archivi().find(nome);
        fuzz::Verifica(archivio != Archivi().end(), "only the manifest and archives of the package table are fetched");
        fuzz::Verifica((m.AggiornamentiRilevati() & archivio->second) != 0, "only the packages found are fetched");
        fuzz::Verifica(++volte[nome] == 1, "each package is fetched once");
    }

    // The format version as the engine's INI reader finds it (a NUL ends a value, as it ends
    // the text Windows hands back).
    const std::string copia = a.dir.File("manifesto.cfg");
    fixtures::WriteFile(copia, manifesto);
    const bool altroFormato =
        support::VqFileIni().ReadIniString(copia, "Ini", "Versione", "", 255) != "0002.0000.0000.0000";
    // A package whose digest entry names other bytes never makes a good run.
    if (m.Errore().Codice() == engine::Codici::kAggiornamentoScaricato) {
        for (const auto& [nome, volta] : volte) {
            const std::string atteso = support::VqFileIni().ReadIniString(copia, engine::kSezioneDigest, nome, "", 255);
            fuzz::Verifica(atteso.empty() || platform::Sha256::IsHexDigest(atteso), "only digests are taken as entries");
            fuzz::Verifica(atteso.empty() || platform::Text::LowerAscii(atteso) == platform::Sha256::OfFile((sitoDir.Path() / nome).string()),
                           "a package whose digest differs never makes a good run");
        }
    }
    if (altroFormato) {
        fuzz::Verifica(errore4, "a manifest of another format version reports error 4");
        fuzz::Verifica(volte.empty(), "a manifest of another format version fetches no package");
    }
    return 0;
}
