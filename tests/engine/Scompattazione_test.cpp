// The unpacking step against what each outcome must leave in the update tree and the
// publication folder: real archives, the real zip component on the worker thread, scripted
// transfers on a manual clock.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "AmbienteMotore.h"
#include "engine/Codici.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"
#include "platform/AtomicFile.h"
#include "platform/UnzipComponent.h"
#include "platform/VqErrore.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;

// The name holds blanks on purpose: transfer URLs escape them as %20, so an event that ends with
// this plain name is a report of the unpacking and not one of the transfer.
constexpr const char* kServer = "Vequor Server RN.zip";
constexpr const char* kMsiServer = "Setup/Vequor Server RN.msi";
// The count decides several expectations. 24 cabinets of 96 KiB make 2304 KB, which is the total
// in the progress reports and lies over the 1 MB package limit. It must also keep the slowed
// package long enough for a cancel to land before its last cabinet.
constexpr int kPartiServer = 24;

// Adding 100 keeps the names equally wide, from parte100.cab for 0 to parte123.cab for 23, so they
// also sort in the order of their index.
std::string Parte(int i) { return "Setup/parte" + std::to_string(100 + i) + ".cab"; }
// The index at the end makes two parts differ even when their letters repeat after 26. Part 0 is
// 98304 times 'a' followed by "0", thus 98305 bytes. A cabinet cut short or mixed with another
// therefore never equals its expected text.
std::string ContenutoParte(int i) { return std::string(96 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i); }

// Bytes that no compression shrinks.
std::string Rumore(size_t dimensione) {
    // The size is also the seed, so a given size yields the same bytes on every run and a failing
    // case can be repeated.
    std::mt19937 generatore(dimensione);
    std::string testo(dimensione, '\0');
    for (char& c : testo) c = static_cast<char>(generatore());
    return testo;
}

// Waits a little before each member: a package that takes long enough to be cancelled half-way.
struct UnzipLento : platform::UnzipComponent {
    void Action(int32_t azione) override {
        // The wait comes before the base class does the real extraction, so a cancel has time to
        // arrive while the content written stays what the ordinary component would write.
        if (azione == kActionExtract) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        UnzipComponent::Action(azione);
    }
};

// The full update set, its server package made of the installer and kPartiServer cabinets.
void ScriviSito(const fs::path& sito) {
    // The full set goes first because it brings a small server package of its own, which the write
    // at the end replaces. In the opposite order the cabinets would be lost. The tests call this
    // again to put a damaged site back in order.
    fixtures::ScriviInsieme(sito);
    fixtures::ZipBuilder server;
    server.Folder("Setup").File(kMsiServer, "server msi");
    for (int i = 0; i < kPartiServer; ++i) server.File(Parte(i), ContenutoParte(i));
    server.Write(sito / kServer);
}

// Every file under `radice` by its path inside it.
std::map<std::string, std::string> Contenuti(const fs::path& radice) {
    std::map<std::string, std::string> file;
    // A folder that does not exist counts as empty; without this test the iterator would throw.
    if (!fs::exists(radice)) return file;
    for (const auto& voce : fs::recursive_directory_iterator(radice)) {
        if (voce.is_regular_file()) file[fs::relative(voce.path(), radice).string()] = fixtures::ReadFile(voce.path());
    }
    return file;
}

// The temporaries of the atomic-write scheme under `radice`.
std::vector<std::string> Temporanei(const fs::path& radice) {
    std::vector<std::string> trovati;
    // Unlike Contenuti, this needs `radice` to exist, since the iterator throws otherwise. The
    // name alone is judged, so a folder named like a temporary would be reported too.
    for (const auto& voce : fs::recursive_directory_iterator(radice)) {
        if (platform::AtomicFile::IsTemporary(voce.path().filename().string())) trovati.push_back(voce.path().string());
    }
    return trovati;
}

// An engine for customer "CL" over scripted transfers of `sito`, with Nuovo and the publication
// folder holding what an earlier cycle left: an older server installer, an older manifest.
struct Banco : AmbienteMotore {
    // Declaration order matters here: the base is built first, so `motore` and `aggiornamenti` are
    // ready for the initialisers below, and `sito` takes its path from the `sitoDir` above it.
    fixtures::TempDir sitoDir;
    fs::path sito = sitoDir.Path();
    VqSrvWebUpdate& m = *motore;
    std::string nuovo = aggiornamenti + "/Nuovo";

    // `altrove` names a publication folder of its own instead of the installation's;
    // `impostazioni` are lines of the deployment's [Distribuzione] section.
    explicit Banco(const std::string& altrove = {}, const std::string& impostazioni = {})
        : AmbienteMotore({}, impostazioni) {
        // The replacement has to happen before the old manifest is written and before the engine
        // is told the folder, otherwise the two would point at different places.
        if (!altrove.empty()) pubblicazione = altrove;
        // The scripted server reads from this folder when a run asks for a file, so a test may
        // damage or replace packages in `sito` after the engine has been built.
        Http().Servi(sito);
        ScriviSito(sito);
        // The three old texts differ from each other and from what the archives bring, so a later
        // read tells whether a file was left alone, replaced, or taken from the wrong folder.
        fixtures::WriteFile(nuovo + "/" + kMsiServer, "server msi vecchio");
        fixtures::WriteFile(nuovo + "/VQRNUpdate.cfg", "manifesto vecchio");
        fixtures::WriteFile(pubblicazione + "/VQRNUpdate.cfg", "manifesto pubblicato");
        Configura();
        // Paths and customer code are set between Configura and Inizializza. One active interval
        // then lets the start complete before the first run is asked for.
        m.PercorsoPubblicazioneAggiornamenti(pubblicazione);
        m.SiglaCliente("CL");
        m.Inizializza();
        m.Avvia();
        clock.Advance(VqSrvWebUpdate::kIntervalloAttivo);
        // Taking the events here drops those of the start, so that what a test collects belongs to
        // its own run.
        eventi.Prendi();
    }

    // One run to its end; its error code.
    int32_t Esegui() {
        m.CheckUpdate();
        // The activity is read after a tick, not right after the request. The cap of 200 ticks
        // turns a run that hangs into a failed expectation instead of an endless loop.
        for (int passo = 0; passo < 200; ++passo) {
            Avanza(VqSrvWebUpdate::kIntervalloAttivo);
            if (m.Attivita().Codice() == Codici::kNessunaAttivita) break;
        }
        EXPECT_EQ(m.Attivita().Codice(), Codici::kNessunaAttivita) << "the run does not end";
        return m.Errore().Codice();
    }

    // Every file of the installation outside the update tree, the publication folder and the
    // registry hive that the analysis reads.
    std::set<std::string> FuoriDallAlbero() const {
        std::set<std::string> file;
        // Paths are gathered, folders included, but not contents: comparing two snapshots shows
        // what appeared or vanished, not what changed inside. The site lives in a temporary folder
        // of its own, so rewriting it does not disturb the comparison.
        for (const auto& voce : fs::recursive_directory_iterator(dir.Path())) {
            const std::string percorso = voce.path().string();
            if (!percorso.starts_with(aggiornamenti) && !percorso.starts_with(pubblicazione) &&
                !percorso.starts_with(fileRegistro)) {
                file.insert(percorso);
            }
        }
        return file;
    }
};

// What Nuovo may hold of each file: its old content, or the whole of what an archive brings.
std::map<std::string, std::set<std::string>> Ammessi() {
    // Only the installer and the manifest have an old text, because Banco seeds just these two in
    // Nuovo. The other files are either absent or equal to what their archive brings. The empty
    // set for VQRNUpdate.exe admits the name alone, as its content is not compared here.
    std::map<std::string, std::set<std::string>> ammessi = {
        {kMsiServer, {"server msi vecchio", "server msi"}},
        {"VQRNUpdate.cfg", {"manifesto vecchio", fixtures::kManifestoCompleto}},
        {"VQRNUpdate.exe", {}},
        {"VQRNPatch.msp", {"server patch"}},
        {"Vequor Client RN.msi", {"client msi"}},
        {"VHRNPatch.msp", {"client patch"}},
        {"Formati/CL.mdb", {"formati"}},
        {"Firme.mdb", {"firme"}},
    };
    for (int i = 0; i < kPartiServer; ++i) ammessi[Parte(i)] = {ContenutoParte(i)};
    return ammessi;
}

// Every file in Nuovo is old or whole: no partial file, no temporary, nothing unknown. The
// copies of archives that unpacked wait there for a publication.
void VerificaNuovoIntegro(const Banco& b) {
    const auto ammessi = Ammessi();
    for (const auto& [nome, contenuto] : Contenuti(b.nuovo)) {
        // An archive copy is compared with the file now in the site, so this check must run before
        // the site is rewritten for the next run.
        if (nome.ends_with(".zip")) {
            EXPECT_EQ(contenuto, fixtures::ReadFile(b.sito / nome)) << nome;
            continue;
        }
        const auto riga = ammessi.find(nome);
        // The fatal form keeps the end iterator from being dereferenced below. It leaves this
        // helper only; the calling test goes on.
        ASSERT_NE(riga, ammessi.end()) << "unexpected in Nuovo: " << nome;
        if (nome == "VQRNUpdate.exe") continue;  // a picture of a program, checked elsewhere
        EXPECT_TRUE(riga->second.count(contenuto)) << "partial or foreign content: " << nome;
    }
}

TEST(ScompattazioneGuasti, EachFailureEndsAsTheUnpackingRulesSayAndTheNextRunRepairsIt) {
    // The defaults describe the commonest outcome: error 16, the old installer still in Nuovo, the
    // download kept and the later packages unpacked. A row names just what departs from it.
    struct Caso {
        const char* nome;
        std::function<void(Banco&)> prepara = {};  // before the run
        // The value "download" is not compared as a whole event: it stands for the first progress
        // report of the server package. Other values must equal the event exactly, and a null
        // pointer means that everything was prepared before the run.
        const char* evento = nullptr;         // `durante` runs in the handler of this event
        std::function<void(Banco&)> durante = {};
        int32_t errore = 16;
        std::string dettaglio = {};  // the detail line, "" for none
        // This separates two kinds of refusal. What can be told from the archive's directory, such
        // as a bad path, method or declared ratio, is refused before anything is written, so the
        // old installer stays. Damaged data or a failed write shows up after the installer, the
        // first member, has already been replaced.
        bool serverNuovo = false;      // Nuovo holds the new server installer
        bool serverInDownload = true;  // its download is still there
        bool seguentiScompattati = true;
    };
    const std::string server = std::string(kServer) + ": ";
    // It is declared before the table because the full-disk row fills it through a reference. The
    // limit is in force while the optional holds a value. 64 KiB lets the 10-byte installer
    // through and stops the first 96 KiB cabinet, which is why the detail names Parte(0).
    std::optional<fixtures::FileSizeLimit> limite;
    const Caso casi[] = {
        {.nome = "a corrupt archive",
         .prepara = [](Banco& b) { fixtures::WriteFile(b.sito / kServer, "PK\x03\x04 non è uno zip"); },
         .dettaglio = server + "archivio danneggiato"},
        {.nome = "a truncated archive",
         .prepara =
             [](Banco& b) { fs::resize_file(b.sito / kServer, fs::file_size(b.sito / kServer) / 2); },
         .dettaglio = server + "archivio danneggiato"},
        {.nome = "a member that climbs out of Nuovo",
         .prepara =
             [](Banco& b) {
                 // The sound installer comes first, yet the old one must survive, which shows that
                 // paths are checked before any member is written. Two steps up from Nuovo lead
                 // out of the update folder, where the FuoriDallAlbero snapshots would show the
                 // stray file.
                 fixtures::ZipBuilder().File(kMsiServer, "server msi").File("../../fuori.txt", "fuori").Write(b.sito / kServer);
             },
         .dettaglio = server + "../../fuori.txt: percorso che esce dalla cartella Nuovo, o collegamento"},
        {.nome = "a member in a method that is not read",
         .prepara =
             [](Banco& b) {
                 fixtures::ZipBuilder().File(kMsiServer, "server msi").File("Setup/dati.bin", "dati").Stored().Write(b.sito / kServer);
                 // The member is written stored and only afterwards marked as PPMd, so the refusal
                 // has to come from the method the archive records and not from trying to read the
                 // data.
                 fixtures::RecordMethod(b.sito / kServer, "Setup/dati.bin", ZIP_CM_PPMD);
             },
         .dettaglio = server + "Setup/dati.bin: metodo di compressione PPMd non supportato"},
        {.nome = "an encrypted member",
         .prepara =
             [](Banco& b) {
                 fixtures::ZipBuilder().File(kMsiServer, "server msi").File("Setup/dati.bin", "dati").Encrypted(ZIP_EM_AES_256).Write(b.sito / kServer);
             },
         .dettaglio = server + "Setup/dati.bin: cifrato con AES"},
        {.nome = "two members of one name",
         .prepara =
             [](Banco& b) {
                 // The two names differ as text but lead to the same file once "./" is dropped.
                 // Compared literally they would pass, and the second would overwrite the first.
                 fixtures::ZipBuilder().File(kMsiServer, "server msi").File("./" + std::string(kMsiServer), "altro").Write(b.sito / kServer);
             },
         .dettaglio = server + "./" + kMsiServer + ": nome già presente nell'archivio"},
        {.nome = "one part of a split archive",
         .prepara =
             [](Banco& b) {
                 // The last part's end record counts the parts before it.
                 std::string byte = fixtures::ReadFile(b.sito / kServer);
                 // Offset 4 after the signature is the low byte of the number of this disk; 1
                 // marks the second part of a set. The search runs from the end because the end
                 // record closes the archive, while the same four bytes could turn up earlier in
                 // the data.
                 byte[byte.rfind(std::string("PK\x05\x06", 4)) + 4] = 1;
                 fixtures::WriteFile(b.sito / kServer, byte);
             },
         .dettaglio = server + "parte di un archivio diviso in più file"},
        {.nome = "a member whose data fails its check",
         .prepara = [](Banco& b) { fixtures::BreakCrc(b.sito / kServer, Parte(3)); },
         .dettaglio = server + Parte(3) + ": dati danneggiati o dimensione diversa da quella dichiarata",
         .serverNuovo = true},
        {.nome = "a member that declares more than it holds",
         .prepara = [](Banco& b) { fixtures::ForgeSize(b.sito / kServer, Parte(5), 200 * 1024); },
         .dettaglio = server + Parte(5) + ": dati danneggiati o dimensione diversa da quella dichiarata",
         .serverNuovo = true},
        {.nome = "a member that declares less than it holds",
         .prepara = [](Banco& b) { fixtures::ForgeSize(b.sito / kServer, Parte(5), 1000); },
         .dettaglio = server + Parte(5) + ": dati danneggiati o dimensione diversa da quella dichiarata",
         .serverNuovo = true},
        {.nome = "a member that unfolds far beyond real files",
         .prepara =
             [](Banco& b) {
                 fixtures::ZipBuilder().File(kMsiServer, "server msi").File("Setup/dati.bin", Rumore(1 << 20)).Stored().Write(b.sito / kServer);
                 // The stored noise takes 1 MiB in the archive, and 0x80000000 bytes are 2048 MiB.
                 // That gives the ratio 2048:1 quoted in the detail, refused on the declaration
                 // alone without unfolding anything.
                 fixtures::ForgeSize(b.sito / kServer, "Setup/dati.bin", 0x80000000u);
             },
         .dettaglio = server + "Setup/dati.bin: dimensioni dichiarate oltre i limiti: 2048 MB dichiarati da 1 MB compressi "
                               "(2048:1), oltre il rapporto di 100:1 ammesso per i file di più di 1024 MB"},
        {.nome = "a full disk",
         .evento = "attivita 25",
         .durante = [&](Banco&) { limite.emplace(64 * 1024); },
         .dettaglio = server + Parte(0) + ": scrittura non riuscita: File too large",
         .serverNuovo = true},
        {.nome = "a folder where a member's file goes",
         .prepara = [](Banco& b) { fs::create_directories(b.nuovo + "/" + Parte(2) + "/dentro"); },
         .dettaglio = server + Parte(2) + ": scrittura non riuscita: Is a directory",
         .serverNuovo = true},
        {.nome = "a file where a member's folder goes",
         .prepara =
             [](Banco& b) {
                 fixtures::ZipBuilder().File(kMsiServer, "server msi").File("VQRNPatch.msp/dentro.txt", "x").Write(b.sito / kServer);
                 // The member needs VQRNPatch.msp as a folder, but a regular file has that name.
                 // Its text is the one the patch package brings, so VerificaNuovoIntegro accepts
                 // it whether it was left alone or written again by the later row.
                 fixtures::WriteFile(b.nuovo + "/VQRNPatch.msp", "server patch");
             },
         .dettaglio = server + "VQRNPatch.msp/dentro.txt: scrittura non riuscita: Not a directory",
         .serverNuovo = true},
        {.nome = "the archive gone as its row starts",
         .evento = "attivita 25",
         .durante = [](Banco& b) { fs::remove(b.aggiornamenti + "/Download/Tmp_" + kServer); },
         .dettaglio = server + "archivio mancante o illeggibile",
         .serverInDownload = false},
        {.nome = "the archive gone before the unpacking",
         .evento = "attivita 22",
         .durante = [](Banco& b) { fs::remove(b.aggiornamenti + "/Download/Tmp_" + kServer); },
         .dettaglio = server + "non più presente nella cartella Download",
         .serverInDownload = false},
        {.nome = "a cancel in the middle of the package",
         .prepara = [](Banco& b) { b.servizi->CreaUnzip([] { return std::make_unique<UnzipLento>(); }); },
         .evento = "download",
         .durante = [](Banco& b) { b.m.Annulla(true); },
         .errore = 6,
         .seguentiScompattati = false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        if (caso.prepara) caso.prepara(b);
        // The snapshot is taken after `prepara` and before the run, so only what the run itself
        // writes outside the tree can make a difference.
        const auto fuori = b.FuoriDallAlbero();
        bool fatto = false;
        b.eventi.Reazione = [&](const std::string& e) {
            // The cancel comes with the server package's first report, as its first member starts.
            const std::string evento = caso.evento ? caso.evento : "";
            // The end of the event tells unpacking from transfer: a transfer reports its URL, with
            // %20 for the blanks, and so never ends with the plain package name.
            const bool scatta = evento == "download" ? e.starts_with("download ") && e.ends_with(kServer) : e == evento;
            if (scatta && !fatto) {
                fatto = true;
                caso.durante(b);
            }
        };
        EXPECT_EQ(b.Esegui(), caso.errore);
        // The limit lasts for the rest of the first run, where the later packages still fit under
        // it. It has to go before the site is rewritten and the second run starts, as both write
        // files larger than 64 KiB.
        limite.reset();
        b.eventi.Reazione = nullptr;
        // For a row without an event both sides are false. For the others this catches an event
        // that never came, which would let the row pass without its failure.
        EXPECT_EQ(fatto, caso.evento != nullptr) << "the failure was never set off";
        EXPECT_EQ(b.m.Errore().Dettaglio(), caso.dettaglio);
        const Eventi e = b.eventi.PrendiSenzaAvanzamento();
        EXPECT_EQ(std::count(e.begin(), e.end(), "attivita 26"), 1) << "the server row ends once";
        EXPECT_EQ(e.back(), "attivita 0");

        VerificaNuovoIntegro(b);
        // A cancel lands in the first member or soon after it: that one is old or new, whole.
        if (caso.errore != Codici::kAnnullato) {
            EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/" + kMsiServer), caso.serverNuovo ? "server msi" : "server msi vecchio");
        }
        EXPECT_EQ(fs::exists(b.aggiornamenti + "/Download/Tmp_" + kServer), caso.serverInDownload);
        // An archive moves into Nuovo once it has unpacked completely, so after a failure its only
        // place is Download.
        EXPECT_FALSE(fs::exists(b.nuovo + "/" + kServer)) << "no copy of a package that failed";
        // After a cancel the client installer was never written, and the comparison with "" relies
        // on ReadFile giving an empty string for a file that is not there.
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/Vequor Client RN.msi"), caso.seguentiScompattati ? "client msi" : "");
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/VQRNUpdate.cfg"),
                  caso.seguentiScompattati ? fixtures::kManifestoCompleto : "manifesto vecchio");
        EXPECT_EQ(fixtures::ReadFile(b.aggiornamenti + "/VQRNUpdate.exe"), fixtures::ReadFile(b.nuovo + "/VQRNUpdate.exe"))
            << "the update module came first";
        EXPECT_EQ(fixtures::Names(b.pubblicazione), std::vector<std::string>{"VQRNUpdate.cfg"}) << "nothing published";
        EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/VQRNUpdate.cfg"), "manifesto pubblicato");
        EXPECT_EQ(b.FuoriDallAlbero(), fuori) << "nothing written outside the update tree";
        EXPECT_TRUE(Temporanei(b.aggiornamenti).empty()) << "a failed member leaves no temporary";
        if (caso.errore == Codici::kAnnullato) {
            // The last cabinet is the last member of the package, so its absence shows that the
            // cancel took effect before the package was through.
            EXPECT_FALSE(fs::exists(b.nuovo + "/" + Parte(kPartiServer - 1))) << "stopped half-way";
        }

        // The next run, with a sound server, repairs everything and leaves no temporary.
        ScriviSito(b.sito);
        b.servizi->CreaUnzip([] { return std::make_unique<platform::UnzipComponent>(); });
        // The obstacles are removed by hand: the second run is expected to make good a bad
        // package, not to clear a folder that occupies a file's name. The patch file goes in any
        // row that left one, and the next run brings it again.
        if (fs::is_directory(b.nuovo + "/" + Parte(2))) fs::remove_all(b.nuovo + "/" + Parte(2));
        if (fs::is_regular_file(b.nuovo + "/VQRNPatch.msp")) fs::remove(b.nuovo + "/VQRNPatch.msp");
        // 8 is the code of a run that succeeded, reached here although the failed run left its
        // download behind.
        EXPECT_EQ(b.Esegui(), 8);
        VerificaNuovoIntegro(b);
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/" + kMsiServer), "server msi");
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/" + Parte(kPartiServer - 1)), ContenutoParte(kPartiServer - 1));
        EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/" + kServer), fixtures::ReadFile(b.sito / kServer));
        EXPECT_TRUE(Temporanei(b.aggiornamenti).empty());
        EXPECT_TRUE(Temporanei(b.pubblicazione).empty());
        EXPECT_EQ(b.FuoriDallAlbero(), fuori);
    }
}

TEST(ScompattazioneGuasti, APackageBeyondTheDeploymentsLimitOrTheDisksMarginFailsItsRowSayingWhich) {
    {
        // 24 times 96 KiB is 2304 KiB, or 2.25 MB, which the detail shows as 2 MB against the
        // limit of 1 MB. The limit counts the whole package, since no single cabinet comes near
        // it.
        Banco b({}, "LimitePacchettoMB=1");  // the server package declares 24 cabinets of 96 KiB
        EXPECT_EQ(b.Esegui(), 16);
        EXPECT_EQ(b.m.Errore().Dettaglio(), std::string(kServer) + ": dimensioni dichiarate oltre i limiti: 2 MB "
                                                                    "dichiarati in tutto, oltre LimitePacchettoMB (1 MB)");
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/" + kMsiServer), "server msi vecchio");
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/Vequor Client RN.msi"), "client msi") << "the next rows go on";
        EXPECT_TRUE(fs::exists(b.aggiornamenti + "/Download/Tmp_" + kServer));
    }
    {
        Banco b;
        // A margin no disk has: every row fails, the last one with the signatures' code.
        b.servizi->CreaUnzip([] {
            // 2^60 bytes divided by 2^20 are 2^40 MB, the 1099511627776 in the message below.
            return std::make_unique<platform::UnzipComponent>(platform::UnzipComponent::Limits{.freeMargin = uint64_t(1) << 60});
        });
        EXPECT_EQ(b.Esegui(), 21);
        // The amount of free space in the middle of the text depends on the machine, so only the
        // two ends are compared. The 5 bytes declared are the content "firme".
        const std::string dettaglio = b.m.Errore().Dettaglio();
        EXPECT_TRUE(dettaglio.starts_with("VQRNFirme.zip: scrittura non riuscita: No space left on device: 5 byte "
                                          "dichiarati in tutto con "))
            << dettaglio;
        EXPECT_TRUE(dettaglio.ends_with(" MB liberi: ne resterebbero liberi meno di 1099511627776 MB")) << dettaglio;
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/" + kMsiServer), "server msi vecchio");
        EXPECT_FALSE(fs::exists(b.nuovo + "/Firme.mdb"));
    }
}

TEST(ScompattazioneGuasti, AnUpdateModuleWhoseProgramIsAFolderAbandonsTheStep) {
    Banco b;
    fixtures::ZipBuilder().Folder("VQRNUpdate.exe").File("VQRNUpdate.exe/leggimi.txt", "x").Write(b.sito / "VQRNUpdate.zip");
    EXPECT_EQ(b.Esegui(), 5);
    const Eventi e = b.eventi.PrendiSenzaAvanzamento();
    // No "attivita 24" closes the module's row and no "attivita 25" opens the server's: the step
    // jumps from the error straight to 37.
    EXPECT_EQ(Coda(e, 5), (Eventi{"attivita 22", "attivita 23", "errore 5", "attivita 37", "attivita 0"}));
    EXPECT_TRUE(b.m.Errore().Dettaglio().starts_with("VQRNUpdate.zip: VQRNUpdate.exe: ")) << b.m.Errore().Dettaglio();
    EXPECT_FALSE(fs::exists(b.aggiornamenti + "/VQRNUpdate.exe"));
    EXPECT_TRUE(fs::exists(b.aggiornamenti + "/Download/Tmp_VQRNUpdate.zip")) << "nothing of it is lost";
    EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/" + kMsiServer), "server msi vecchio") << "no later row handled";
}

TEST(ScompattazioneAvanzamento, APackageReportsTheBytesOfItsMembersUnderItsName) {
    Banco b;
    b.servizi->CreaUnzip([] { return std::make_unique<UnzipLento>(); });
    Eventi visti;
    b.eventi.Reazione = [&](const std::string& e) {
        // The prefix lets through 2 and 20 to 29, enough to find where the server row begins and
        // ends.
        if (e.starts_with("attivita 2") || e.ends_with(kServer)) visti.push_back(e);
    };
    EXPECT_EQ(b.Esegui(), 8);
    const auto inizio = std::find(visti.begin(), visti.end(), "attivita 25");
    const auto fine = std::find(visti.begin(), visti.end(), "attivita 26");
    // If the start were missing, `inizio` would be the end iterator and this fatal check would
    // stop the test before `inizio + 1` is computed.
    ASSERT_LT(inizio, fine);
    const Eventi rapporti(inizio + 1, fine);
    // 24 cabinets of 96 KiB and a few bytes each, and the installer's 10 bytes.
    const std::string totale = std::to_string(kPartiServer * 96);
    ASSERT_GE(rapporti.size(), 2u) << "one at the start, one at the end, some between (100 ms of members)";
    EXPECT_EQ(rapporti.front(), "download " + totale + " 0 " + kServer);
    EXPECT_EQ(rapporti.back(), "download " + totale + " " + totale + " " + kServer);
    int precedente = -1;
    for (const auto& r : rapporti) {
        // "download " is 9 characters long, so the search finds the blank after the total. From
        // "download 2304 768 Vequor Server RN.zip" the conversion reads 768 and stops at the next
        // blank.
        const int fatti = std::stoi(r.substr(r.find(' ', 9) + 1));
        EXPECT_GE(fatti, precedente) << r;
        precedente = fatti;
    }
}

TEST(ScompattazioneTemporanei, WhatAKilledRunLeftHalfWrittenIsRemovedBeforeUnpacking) {
    Banco b;
    // The four names share one shape, ".~", the final name, a dot and six letters or digits. They
    // lie in the places where a run writes: Nuovo, a folder inside it, the update folder and the
    // publication folder.
    const std::vector<std::string> rimasti = {
        b.nuovo + "/Setup/.~Vequor Server RN.msi.Ab12Cd",  // a member cut short
        b.nuovo + "/.~VQRNUpdate.cfg.zzzzzz",
        b.aggiornamenti + "/.~VQRNUpdate.exe.QQ11qq",
        b.pubblicazione + "/.~Vequor Server RN.zip.x1Y2z3",
    };
    // Names of the program's own folders and of other programs stay.
    const std::vector<std::string> altri = {b.nuovo + "/.~vqrn", b.nuovo + "/.~nota.txt", b.pubblicazione + "/.~a.b.c",
                                            b.nuovo + "/Setup/~x.msi.Ab12Cd"};
    for (const auto& f : rimasti) fixtures::WriteFile(f, "mezzo");
    // These are near misses: no suffix at all, a suffix of three characters or of one, and a name
    // without the leading dot. Deleting by a looser pattern would take them too.
    for (const auto& f : altri) fixtures::WriteFile(f, "altro");
    EXPECT_EQ(b.Esegui(), 8);
    for (const auto& f : rimasti) EXPECT_FALSE(fs::exists(f)) << f;
    for (const auto& f : altri) EXPECT_EQ(fixtures::ReadFile(f), "altro") << f;
}

TEST(ScompattazioneSpostamento, ArchivesAreMovedAndLinkedNotCopied) {
    Banco b;
    uintmax_t collegamenti = 0;
    b.eventi.Reazione = [&](const std::string& e) {
        // The count is read at 37, while the archive is still in Nuovo, because publishing takes
        // it away. A link left behind in Download would make it 2, and if the event never came it
        // would stay 0.
        if (e == "attivita 37") collegamenti = fs::hard_link_count(b.nuovo + "/" + kServer);
    };
    EXPECT_EQ(b.Esegui(), 8);
    EXPECT_EQ(collegamenti, 1u) << "moved from Download into Nuovo";
    EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/" + kServer), fixtures::ReadFile(b.sito / kServer));
    EXPECT_FALSE(fs::exists(b.nuovo + "/" + kServer));
    // A link shared with Nuovo would count 2, and a change to one manifest in place would then
    // show in the other.
    EXPECT_EQ(fs::hard_link_count(b.pubblicazione + "/VQRNUpdate.cfg"), 1u) << "the manifest has a copy of its own";
    EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/VQRNUpdate.cfg"), fixtures::kManifestoCompleto);
}

TEST(ScompattazionePubblicazione, OnAnotherFileSystemEachArchiveIsCopiedWhole) {
    struct stat qui {}, li {};
    fixtures::TempDir prova;
    // Different device numbers are what the test needs, because neither a rename nor a hard link
    // can cross file systems and the publication has to copy.
    if (::stat("/dev/shm", &li) != 0 || ::stat(prova.Path().c_str(), &qui) != 0 || li.st_dev == qui.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    fixtures::TempDir altrove(fs::path("/dev/shm"));
    Banco b(altrove.File("Pubblicazione"));
    EXPECT_EQ(b.Esegui(), 8);
    for (const auto& [nome, contenuto] : Contenuti(b.sito)) {
        EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/" + nome), contenuto) << nome;
    }
    EXPECT_FALSE(fs::exists(b.nuovo + "/" + kServer));
    EXPECT_TRUE(Temporanei(b.pubblicazione).empty());
    EXPECT_EQ(b.m.VersioneAggiornamentoVqRnMsp(), "0002.0001.0000.0020") << "published versions re-read";
}

TEST(ScompattazionePubblicazione, AFailedPublicationKeepsThePreviousSetAndTheArchiveCopies) {
    Banco b;
    // A folder where the client package would go: the set goes in whole or not at all.
    fs::create_directories(b.pubblicazione + "/Vequor Client RN.zip");
    EXPECT_EQ(b.Esegui(), 5);
    EXPECT_EQ(Coda(b.eventi.PrendiSenzaAvanzamento(), 3), (Eventi{"attivita 37", "errore 5", "attivita 0"}));
    EXPECT_EQ(b.m.Errore().Dettaglio(),
              "pubblicazione in " + b.pubblicazione + " non riuscita: Vequor Client RN.zip: Is a directory")
        << "the publication folder's file at fault, not its copy in Nuovo";
    // The manifest is the old one and two packages with nothing in their way are absent as well,
    // so one blocked name held back the whole set.
    EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/VQRNUpdate.cfg"), "manifesto pubblicato");
    EXPECT_FALSE(fs::exists(b.pubblicazione + "/" + kServer));
    EXPECT_FALSE(fs::exists(b.pubblicazione + "/VHRNPatch.zip"));
    for (const char* nome : {"VQRNUpdate.zip", kServer, "Vequor Client RN.zip", "VQRNFirme.zip"}) {
        EXPECT_EQ(fixtures::ReadFile(b.nuovo + "/" + nome), fixtures::ReadFile(b.sito / nome)) << "kept for later: " << nome;
    }
    EXPECT_TRUE(Temporanei(b.pubblicazione).empty());
}

// A client that reads the publication folder while runs publish into it: every file it opens
// is one whole version or another, never a mix or a part.
TEST(ScompattazionePubblicazione, AReaderOfThePublicationFolderNeverSeesAPartialFile) {
    Banco b;
    // With six rounds, 10 plus the round stays at two digits and the filling letters run from 'A'
    // to 'F', so no two rounds share a content.
    constexpr int kGiri = 6;
    // Each run offers newer installers than the one before, each with a server package of its own.
    auto Manifesto = [](int giro) {
        std::string testo = fixtures::kManifestoCompleto;
        for (size_t at = testo.find("0002.0001.0000."); at != std::string::npos; at = testo.find("0002.0001.0000.", at)) {
            // The replacement is 15 characters long like the text it replaces: round 3 turns
            // "0002.0001.0000." into "0002.0001.0013.". The new text no longer matches the search,
            // so the loop moves on although it resumes at the same position.
            testo.replace(at, 15, "0002.0001.00" + std::to_string(10 + giro) + ".");
        }
        return testo;
    };
    auto Server = [](int giro) {
        std::string grande = std::string(512 * 1024, static_cast<char>('A' + giro)) + std::to_string(giro);
        return std::pair{"server msi " + std::to_string(giro), grande};
    };
    // This is filled completely before the reader starts and not changed afterwards, which is why
    // both threads may use it without a lock.
    std::map<std::string, std::set<std::string>> versioni;
    for (const auto& [nome, contenuto] : Contenuti(b.sito)) versioni[nome].insert(contenuto);
    versioni["VQRNUpdate.cfg"].insert("manifesto pubblicato");
    std::vector<fs::path> pacchetti;
    for (int giro = 0; giro < kGiri; ++giro) {
        // The packages are built beforehand, outside the site, so that the bytes served later are
        // exactly those entered as allowed.
        const fs::path pacchetto = b.dir.Path() / ("server" + std::to_string(giro) + ".zip");
        const auto [msi, cab] = Server(giro);
        fixtures::ZipBuilder().File(kMsiServer, msi).File("Setup/dati.cab", cab).Stored().Write(pacchetto);
        versioni[kServer].insert(fixtures::ReadFile(pacchetto));
        versioni["VQRNUpdate.cfg"].insert(Manifesto(giro));
        pacchetti.push_back(pacchetto);
    }

    std::atomic<bool> basta{false};
    std::atomic<int> letture{0};
    // Only the reader touches this until the join; it needs no lock for that reason, while the
    // flag and the counter are atomic because both threads use them during the run.
    std::vector<std::string> parziali;
    std::thread lettore([&] {
        while (!basta) {
            for (const auto& [nome, ammesse] : versioni) {
                // Judged by what was opened: a name not there yet at the open is no read.
                std::ifstream file(b.pubblicazione + "/" + nome, std::ios::binary);
                if (!file) continue;
                const std::string contenuto{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
                ++letture;
                if (!ammesse.count(contenuto)) parziali.push_back(nome);
            }
        }
    });
    for (int giro = 0; giro < kGiri; ++giro) {
        SCOPED_TRACE(giro);
        fixtures::WriteFile(b.sito / "VQRNUpdate.cfg", Manifesto(giro));
        fs::copy_file(pacchetti[static_cast<size_t>(giro)], b.sito / kServer, fs::copy_options::overwrite_existing);
        // The loop uses non-fatal checks: a fatal one would return with the thread still joinable,
        // and destroying it in that state ends the program.
        EXPECT_EQ(b.Esegui(), 8);
        EXPECT_EQ(fixtures::ReadFile(b.pubblicazione + "/VQRNUpdate.cfg"), Manifesto(giro));
    }
    basta = true;
    lettore.join();
    // Without at least one read the next expectation would hold without having tested anything.
    EXPECT_GT(letture.load(), 0);
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(parziali.empty()) << parziali.size() << " partial reads, the first of " << parziali.front();
}

}  // namespace
}  // namespace engine
