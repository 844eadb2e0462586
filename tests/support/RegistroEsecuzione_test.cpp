#include "support/RegistroEsecuzione.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "fixtures/TempDir.h"

namespace support {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A log in a temporary folder on a clock the test moves.
class Registro : public ::testing::Test {
protected:

    // The lines of the log without their timestamps.
    std::vector<std::string> Righe(const std::string& file = {}) const {
        std::istringstream testo(fixtures::ReadFile(file.empty() ? registro.File() : file));
        std::vector<std::string> righe;
        for (std::string riga; std::getline(testo, riga);) {
            righe.push_back(riga.substr(riga.find(' ') + 1));
        }
        return righe;
    }
    void Avanza(int ms) { adesso += milliseconds(ms); }

    fixtures::TempDir dir;
    std::chrono::system_clock::time_point adesso = std::chrono::system_clock::now();
    RegistroEsecuzione registro{dir.Path().string(), [this] { return adesso; }};
};

// "2024-05-01T14:05:09.123+02:00": 'd' a digit, '+' either sign, anything else itself.
bool MarcaIso8601(const std::string& testo) {
    const std::string forma = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    if (testo.size() < forma.size()) return false;
    for (size_t i = 0; i < forma.size(); ++i) {
        const char c = testo[i];
        const bool ok = forma[i] == 'd' ? (c >= '0' && c <= '9') : forma[i] == '+' ? (c == '+' || c == '-') : c == forma[i];
        if (!ok) return false;
    }
    return true;
}

TEST_F(Registro, EachLineStartsWithALocalIso8601Timestamp) {
    registro.Stato(4, "Avviato");
    const std::string testo = fixtures::ReadFile(dir.Path() / "VqRnWebUpdate.log");
    EXPECT_TRUE(MarcaIso8601(testo)) << testo;
    EXPECT_EQ(testo.substr(29), " stato 4 Avviato\n");
}

TEST_F(Registro, AGoodTransferGetsOneLineOnceItsOutcomeIsKnown) {
    registro.Attivita(8, "Download del modulo di aggiornamento in corso...");
    Avanza(250);
    registro.AvanzamentoDownload(1500, 120, "http://127.0.0.1:8080/vqrn/VQRNUpdate.zip");
    Avanza(1000);
    registro.AvanzamentoDownload(1500, 1500, "http://127.0.0.1:8080/vqrn/VQRNUpdate.zip");
    registro.Attivita(9, "Download del modulo di aggiornamento completato");
    Avanza(250);
    registro.Attivita(10, "Download aggiornamento Vequor Server RN in corso...");
    const std::vector<std::string> attese = {
        "attivita 8 Download del modulo di aggiornamento in corso...",
        "attivita 9 Download del modulo di aggiornamento completato",
        "trasferimento http://127.0.0.1:8080/vqrn/VQRNUpdate.zip: 1500 KB di 1500 KB in 1.250 s, completato",
        "attivita 10 Download aggiornamento Vequor Server RN in corso...",
    };
    EXPECT_EQ(Righe(), attese);
}

// The engine reports a failure again (the installer at start and in the analysis) and ends a
// run with an error that keeps its cause's detail: the log says each once within a run.
TEST_F(Registro, EachErrorAndEachDetailIsWrittenOnceARun) {
    const auto Esecuzione = [this] {
        registro.Errore(7, "Errore apertura", "prodotti: Is a directory");
        registro.Attivita(0, "Nessuna");
        registro.Errore(0, "Nessun errore");
        registro.Attivita(1, "Inizializzazione download in corso...");
        registro.Errore(7, "Errore apertura", "prodotti: Is a directory");
        registro.Errore(4, "Errore di versione", "[Sha256] x");
        registro.Errore(3, "Nessun aggiornamento", "[Sha256] x");
        registro.Attivita(0, "Nessuna");
        registro.Errore(0, "Nessun errore");
    };
    Esecuzione();
    Esecuzione();
    const std::vector<std::string> una = {
        "errore 7 Errore apertura (prodotti: Is a directory)",
        "attivita 0 Nessuna",
        "errore 0 Nessun errore",
        "attivita 1 Inizializzazione download in corso...",
        "errore 4 Errore di versione ([Sha256] x)",
        "errore 3 Nessun aggiornamento",
        "attivita 0 Nessuna",
        "errore 0 Nessun errore",
    };
    std::vector<std::string> attese = una;
    attese.insert(attese.end(), una.begin(), una.end());
    EXPECT_EQ(Righe(), attese) << "the next run says them again";
}

// The ways a transfer ends, each as the engine reports it.
TEST_F(Registro, AFailedTransferCarriesTheErrorThatFollowsIt) {
    struct Caso {
        const char* nome;
        std::function<void(RegistroEsecuzione&)> fine;
        const char* esito;
    };
    const Caso casi[] = {
        {"401 on a package ends the run",
         [](RegistroEsecuzione& r) {
             r.Attivita(46, "Rilevazione errore");
             r.Errore(14, "Autorizzazione negata.");
             r.Errore(14, "Autorizzazione negata.");
             r.Attivita(0, "Nessuna");
         },
         "errore 14 Autorizzazione negata."},
        {"404 on the formats goes on",
         [](RegistroEsecuzione& r) {
             r.Attivita(19, "completato");
             r.Errore(9, "Impossibile trovare il file");
             r.Attivita(20, "Download aggiornamento firme in corso...");
         },
         "errore 9 Impossibile trovare il file"},
        {"a connection error comes on the next tick",
         [](RegistroEsecuzione& r) {
             r.AvanzamentoDownload(0, 0, "http://h/vqrn/VQRNUpdate.zip");
             r.Errore(1, "Impossibile connettersi al sito web");
             r.Attivita(0, "Nessuna");
         },
         "errore 1 Impossibile connettersi al sito web"},
        {"a cancel",
         [](RegistroEsecuzione& r) {
             r.Errore(6, "Precedura annullata dall'utente");
             r.Attivita(0, "Nessuna");
         },
         "errore 6 Precedura annullata dall'utente"},
    };
    for (const Caso& caso : casi) {
        fixtures::TempDir cartella;
        RegistroEsecuzione r(cartella.Path().string(), [this] { return adesso; });
        r.Attivita(18, "in corso");
        r.AvanzamentoDownload(10, 4, "http://h/vqrn/VQRNUpdate.zip");
        caso.fine(r);
        const std::vector<std::string> righe = Righe(r.File());
        const auto trasferimenti = std::count_if(righe.begin(), righe.end(), [](const std::string& riga) {
            return riga.rfind("trasferimento ", 0) == 0;
        });
        EXPECT_EQ(trasferimenti, 1) << caso.nome;
        const auto riga = std::find_if(righe.begin(), righe.end(),
                                       [](const std::string& x) { return x.rfind("trasferimento ", 0) == 0; });
        ASSERT_NE(riga, righe.end()) << caso.nome;
        EXPECT_NE(riga->find(std::string(", ") + caso.esito), std::string::npos) << caso.nome << ": " << *riga;
        EXPECT_EQ(righe.back().rfind("attivita", 0), 0u) << caso.nome << ": the run's next step comes after it";
    }
}

TEST_F(Registro, ATransferStillOpenIsWrittenWhenTheLogCloses) {
    {
        RegistroEsecuzione r(dir.File("altro"), [this] { return adesso; });
        fs::create_directories(dir.File("altro"));
        r.Attivita(2, "Connessione al sito web in corso...");
        r.AvanzamentoDownload(0, 0, "http://h/vqrn/VQRNUpdate.cfg");
    }
    const std::vector<std::string> righe = Righe(dir.File("altro/VqRnWebUpdate.log"));
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[1], "trasferimento http://h/vqrn/VQRNUpdate.cfg: 0 KB di 0 KB in 0.000 s, completato");
}

TEST_F(Registro, NoPasswordOrCredentialReachesTheFile) {
    registro.Oscura("Segreta.1");
    registro.Oscura("");
    registro.Attivita(2, "Connessione");
    registro.AvanzamentoDownload(1, 1, "http://vqrnupdate:Segreta.1@127.0.0.1:8080/vqrn/VQRNUpdate.cfg");
    registro.Errore(22, "500 - Segreta.1 riflessa\r\nstato 4 falso");
    registro.Nota("UrlUpdate=https://u:altra@host/x e ftp://solo@host/");
    const std::string testo = fixtures::ReadFile(registro.File());
    EXPECT_EQ(testo.find("Segreta.1"), std::string::npos) << testo;
    EXPECT_EQ(testo.find("altra"), std::string::npos) << testo;
    EXPECT_NE(testo.find("http://127.0.0.1:8080/vqrn/VQRNUpdate.cfg"), std::string::npos) << testo;
    EXPECT_NE(testo.find("500 - *** riflessa  stato 4 falso"), std::string::npos) << "no forged second line";
    EXPECT_NE(testo.find("https://host/x e ftp://host/"), std::string::npos) << testo;
}

TEST(UrlSenzaCredenziali, CutsOnlyTheUserPart) {
    const std::pair<const char*, const char*> casi[] = {
        {"http://u:p@h:1/a", "http://h:1/a"},
        {"http://h/a@b", "http://h/a@b"},
        {"http://h/path?x=u:p@q", "http://h/path?x=u:p@q"},
        {"https://u%40x:p@h", "https://h"},
        {"senza schema u:p@h", "senza schema u:p@h"},
        {"", ""},
    };
    for (const auto& [url, atteso] : casi) EXPECT_EQ(RegistroEsecuzione::UrlSenzaCredenziali(url), atteso) << url;
}

TEST_F(Registro, TheFileIsRotatedBeforeItPassesOneMebibyteKeepingFiveOldOnes) {
    const std::string file = registro.File();
    for (int n = 1; n <= 5; ++n) fixtures::WriteFile(file + "." + std::to_string(n), "vecchio " + std::to_string(n) + "\n");
    fixtures::WriteFile(file, std::string(RegistroEsecuzione::kDimensioneMassima - 10, 'x') + "\n");
    registro.Nota("una riga che non ci sta più");
    EXPECT_EQ(Righe(), std::vector<std::string>{"una riga che non ci sta più"});
    EXPECT_EQ(fs::file_size(file + ".1"), static_cast<uintmax_t>(RegistroEsecuzione::kDimensioneMassima - 9));
    for (int n = 2; n <= 5; ++n) {
        EXPECT_EQ(fixtures::ReadFile(file + "." + std::to_string(n)), "vecchio " + std::to_string(n - 1) + "\n");
    }
    EXPECT_FALSE(fs::exists(file + ".6"));

    registro.Nota("la seguente");
    EXPECT_EQ(Righe().size(), 2u) << "a small file is appended to";
}

TEST_F(Registro, ALogThatCannotBeWrittenNeverThrowsAndSaysWhy) {
    RegistroEsecuzione r(dir.File("non/esiste"));
    EXPECT_NO_THROW({
        r.Stato(4, "Avviato");
        r.Attivita(2, "x");
        r.Errore(1, "y");
    });
    EXPECT_NE(r.Problema().find(dir.File("non/esiste/VqRnWebUpdate.log")), std::string::npos) << r.Problema();
    EXPECT_EQ(registro.Problema(), "");
}

TEST_F(Registro, ALinkInPlaceOfTheLogIsNotFollowed) {
    const std::string bersaglio = dir.File("bersaglio");
    fixtures::WriteFile(bersaglio, "intatto\n");
    fs::create_symlink(bersaglio, registro.File());
    registro.Nota("riga");
    EXPECT_EQ(fixtures::ReadFile(bersaglio), "intatto\n");
    EXPECT_NE(registro.Problema(), "");
}

}  // namespace
}  // namespace support
