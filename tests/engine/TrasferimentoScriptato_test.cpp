// The scripted transfer that the engine tests stand on keeps the contract of the real one.

#include "fixtures/TrasferimentoScriptato.h"

#include <gtest/gtest.h>

#include "platform/Sha256.h"

#include <filesystem>

#include "fixtures/TempDir.h"
#include "platform/PlainMessageLoop.h"

namespace fixtures {
namespace {

namespace fs = std::filesystem;
using Eventi = std::vector<std::string>;
using platform::HttpTransfer;

// A transfer on a manual clock whose every event is written down with the state it was raised in.
struct Trasferimento : ::testing::Test {
    // Members are built in the order they are declared, and several need an earlier one: bersaglio
    // lies in dir, loop runs on clock, and http takes both loop and copione. Moving one above what
    // it depends on would hand out an object not yet built.
    TempDir dir;
    std::string bersaglio = dir.File("Tmp_file.zip");
    platform::ManualClock clock;
    platform::PlainMessageLoop loop{clock};
    CopioneHttp copione;
    TrasferimentoScriptato http{loop, copione};
    Eventi eventi;

    // Each handler asks the transfer for its state while the event is being raised. The expected
    // strings therefore check both the order of the events and the state a caller sees inside each
    // handler: 9 during progress, already 0 when an error arrives.
    Trasferimento() {
        http.OnProgress([this](int64_t ricevuti, int64_t totali) {
            eventi.push_back("progress " + std::to_string(ricevuti) + "/" + std::to_string(totali) + " in " +
                             std::to_string(http.State()));
        });
        http.OnError([this](int32_t numero, const std::string& testo) {
            eventi.push_back("error " + std::to_string(numero) + " " + testo + " in " + std::to_string(http.State()));
        });
        http.OnState([this] {
            eventi.push_back("state " + std::to_string(http.State()) + " " + std::to_string(http.StatusCode()) + " " +
                             http.StatusText());
        });
    }

    // The address has to be in place before Get. FileUrl joins base and name and encodes the name,
    // so a blank arrives in the address as %20.
    void Scarica(const std::string& nome) {
        http.Url(HttpTransfer::FileUrl("http://127.0.0.1:1/vqrn", nome));
        http.Get(bersaglio, "utente", "segreta");
    }
};

TEST_F(Trasferimento, EachScriptPlaysItsEventsOnTheLoopAndOnlyA200LeavesTheFile) {
    struct Caso {
        const char* nome;
        RispostaScriptata risposta;
        Eventi atteso;
        bool file;
    };
    // In the first case the pieces are at most 3 bytes, so the five bytes of "abcde" arrive as 3
    // and then 2, giving 3/5 and 5/5. An announced length of 0 shows as a total of 0 in the
    // progress, and an empty body raises no progress.
    const Caso casi[] = {
        {"a 200 in chunks", RispostaScriptata::Ok("abcde").Ritmo(10, 3),
         {"progress 3/5 in 9", "progress 5/5 in 9", "state 0 200 OK"}, true},
        {"an empty 200", RispostaScriptata::Ok(""), {"state 0 200 OK"}, true},
        {"no length announced", RispostaScriptata::Ok("abc").Annuncia(0), {"progress 3/0 in 9", "state 0 200 OK"}, true},
        {"another status: its body never arrives", RispostaScriptata::Stato(404, "Not Found"),
         {"state 0 404 Not Found"}, false},
        {"a failed connection", RispostaScriptata::Errore(12029, "rifiutata"),
         {"error 12029 rifiutata in 0", "state 0 0 "}, false},
        {"a body cut off", RispostaScriptata::Errore(12030, "tagliato", "ab"),
         {"progress 2/2 in 9", "error 12030 tagliato in 0", "state 0 0 "}, false},
        {"a stall", RispostaScriptata::Sospesa("ab"), {"progress 2/2 in 9"}, false},
    };
    // One transfer object plays every case, so whatever a case left behind would show in the next.
    // The stall comes last because it never ends by itself.
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        eventi.clear();
        // An old file stands at the target before each case, so a false in the file column means
        // that it was removed, not merely that nothing was written.
        WriteFile(bersaglio, "di prima");
        copione.Imposta("file.zip", caso.risposta);
        Scarica("file.zip");
        // Pending messages run here without the clock moving. The list must stay empty although
        // Get has already put the state on requesting.
        loop.ProcessPendingMessages();
        EXPECT_TRUE(eventi.empty()) << "nothing inside Get nor before its first step";
        EXPECT_EQ(http.State(), HttpTransfer::kStateRequesting);
        clock.Advance(1000);
        EXPECT_EQ(eventi, caso.atteso);
        EXPECT_EQ(fs::exists(bersaglio), caso.file);
        if (caso.file) {
            // The whole file is compared, so the new body must have replaced the old text and not
            // been added to it.
            EXPECT_EQ(ReadFile(bersaglio), caso.risposta.corpo);
            EXPECT_EQ(http.BodySha256(), platform::Sha256::OfFile(bersaglio)) << "the digest of what was written";
        } else {
            EXPECT_EQ(http.BodySha256(), "") << "no file, no digest, whatever the transfer before";
        }
    }
}

TEST_F(Trasferimento, AbortStopsAtOnceAndNothingOfTheTransferFollows) {
    // The body takes ten pieces of 10 bytes, and 35 on the clock is too short for them, so Abort
    // meets a transfer still under way.
    copione.Imposta("file.zip", RispostaScriptata::Ok(std::string(100, 'x')).Ritmo(10, 10));
    Scarica("file.zip");
    clock.Advance(35);
    http.Abort();
    EXPECT_EQ(http.State(), HttpTransfer::kStateIdle);
    // Progress noted before the abort is dropped here, so the empty list below speaks only of what
    // comes after it.
    eventi.clear();
    clock.Advance(1000);
    EXPECT_TRUE(eventi.empty());
    EXPECT_FALSE(fs::exists(bersaglio));
    EXPECT_TRUE(copione.Richieste().back().interrotta);

    Scarica("file.zip");
    clock.Advance(35);
    // No answer is scripted for this name, so it ends with a 404. That status tells its ending
    // apart from the 200 of file.zip.
    Scarica("altro.zip");
    EXPECT_TRUE(copione.Richieste()[1].interrotta) << "a Get aborts the transfer still running";
    clock.Advance(1000);
    EXPECT_EQ(eventi.back(), "state 0 404 Not Found") << "only the last transfer ends";
}

TEST_F(Trasferimento, TheScriptAnswersByTheDecodedFileNameAndRecordsEachGet) {
    // A list of answers is used up one per request and its last entry then repeats: the first Get
    // receives 401, the second and the third both receive 200 with "z".
    copione.Imposta("Vequor Server RN.zip", {RispostaScriptata::Stato(401, "Unauthorized"), RispostaScriptata::Ok("z")});
    // Names without a scripted answer are looked up in this folder. The file is written only after
    // Servi, so its content is read later than the call that names the folder.
    copione.Servi(dir.Path() / "sito");
    WriteFile(dir.Path() / "sito" / "VQRNUpdate.cfg", "manifesto");
    http.Proxy("proxy:8080");
    http.ProxyUsername("pu");
    http.ProxyPassword("pp");
    for (const char* nome : {"Vequor Server RN.zip", "Vequor Server RN.zip", "Vequor Server RN.zip", "VQRNUpdate.cfg",
                             "manca.zip"}) {
        Scarica(nome);
        clock.Advance(100);
    }
    // The list is not cleared between the five requests, so it also shows that each one ended
    // before the next began.
    EXPECT_EQ(eventi, (Eventi{"state 0 401 Unauthorized", "progress 1/1 in 9", "state 0 200 OK", "progress 1/1 in 9",
                              "state 0 200 OK", "progress 9/9 in 9", "state 0 200 OK", "state 0 404 Not Found"}));
    EXPECT_EQ(copione.FileRichiesti(), (std::vector<std::string>{"Vequor Server RN.zip", "Vequor Server RN.zip",
                                                                 "Vequor Server RN.zip", "VQRNUpdate.cfg", "manca.zip"}));
    const RichiestaRegistrata& prima = copione.Richieste().front();
    // The recorded address keeps the encoded name, while FileRichiesti gives the decoded one that
    // answers are looked up by.
    EXPECT_EQ(prima.url, "http://127.0.0.1:1/vqrn/Vequor%20Server%20RN.zip");
    EXPECT_EQ(prima.fileLocale, bersaglio);
    EXPECT_EQ(prima.utente, "utente");
    EXPECT_EQ(prima.password, "segreta");
    EXPECT_EQ(prima.proxy, "proxy:8080");
    EXPECT_EQ(prima.proxyUtente, "pu");
    EXPECT_EQ(prima.proxyPassword, "pp");
    EXPECT_FALSE(prima.interrotta);
}

}  // namespace
}  // namespace fixtures
