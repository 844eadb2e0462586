/*
 * Feeds small ini texts to the readers of the deployment file and of the connection settings, and
 * compares the whole list of warnings each one returns. The fixture writes the text into a
 * temporary folder, runs the real reader and hands back its Avvisi, so a test states only the text
 * and the expected sentences. Reading has effects on the whole process, which the fixture saves at
 * construction and puts back at the end. The last test runs the template files through the same
 * two paths.
 */
#include "support/ChiaviConosciute.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/VqErrore.h"
#include "support/Distribuzione.h"
#include "support/PercorsiLavoro.h"
#include "support/VqFileIni.h"

namespace support {
namespace {

// A misspelt key is said with the file, the section, the key and what it was likely meant to
// be, through the readers of both files that only this program reads.
class ChiaviSconosciute : public ::testing::Test {
protected:
    // Reading the deployment file changes the process's title and code page.
    ~ChiaviSconosciute() override {
        platform::ImpostaTitoloApplicazione(titolo);
        platform::Ansi::SetCodePage(codePage);
    }

    // The settings object lives only for the return expression; its warnings are copied into the
    // returned vector.
    std::vector<std::string> AvvisiDistribuzione(const std::string& contenuto) const {
        fixtures::WriteFile(distribuzione, contenuto);
        return ImpostazioniDistribuzione(distribuzione, dir.Path().string()).Avvisi();
    }
    std::vector<std::string> AvvisiConfigurazione(const std::string& contenuto) const {
        fixtures::WriteFile(configurazione, contenuto);
        // An empty deployment file is put in place because the connection reader also needs an
        // ImpostazioniDistribuzione; only the warnings of the connection reader are returned.
        fixtures::WriteFile(distribuzione, "");
        const ImpostazioniDistribuzione impostazioni(distribuzione, dir.Path().string());
        PercorsiLavoro percorsi;
        percorsi.gstrFileIni = configurazione;
        return LeggiCampiConnessione(VqFileIni(), percorsi, impostazioni).Avvisi;
    }

    // These two are read before any test can change them, and the destructor's body runs while
    // they still exist. dir comes before the paths because their initializers call it.
    std::string titolo = platform::TitoloApplicazione();
    std::string codePage = platform::Ansi::CodePage();
    fixtures::TempDir dir;
    std::string distribuzione = dir.File(ImpostazioniDistribuzione::kNomeFile);
    std::string configurazione = dir.File("VqRnConfigurazione.ini");
};

TEST_F(ChiaviSconosciute, EachKeyOrSectionThatIsNoneOfOursIsNamedWithTheOneItResembles) {
    // Deployment warnings open with the bare file name, configuration warnings with the full path.
    const std::string d = "VqRnDistribuzione.ini: ";
    const std::string c = configurazione + ": ";
    struct Caso {
        const char* nome;
        bool diDistribuzione;  // else the configuration file
        std::string contenuto;
        std::vector<std::string> avvisi;
    };
    // Case is ignored in matching, and a suggestion uses the proper spelling: urlupdat gives
    // UrlUpdate. A key that belongs to the other section is told where to go instead. An unknown
    // section gives one warning for itself and none for its keys, as A=1 under [Varie] shows. In
    // the last case only [Server web update] is judged: PercorsoLavor passes without a word.
    const Caso casi[] = {
        {"a letter short: the signature would be optional", true, "[Distribuzione]\r\nFirmaObligatoria=1\r\n",
         {d + "la chiave FirmaObligatoria della sezione [Distribuzione] non è conosciuta e viene ignorata: forse "
              "FirmaObbligatoria?"}},
        {"known keys and sections in any case", true,
         "[distribuzione]\r\nchiavepubblica=\r\nFIRMAOBBLIGATORIA=0\r\n[PIATTAFORMA]\r\ncodepageansi=WINDOWS-1252\r\n", {}},
        {"far from every key: no guess", true, "[Distribuzione]\r\nColoreSfondo=blu\r\n",
         {d + "la chiave ColoreSfondo della sezione [Distribuzione] non è conosciuta e viene ignorata."}},
        {"a key of the other section", true, "[Distribuzione]\r\ncodepageansi=UTF-8\r\n",
         {d + "la chiave codepageansi della sezione [Distribuzione] viene ignorata: va nella sezione [Piattaforma]."}},
        {"a misspelt section", true, "[Distribuzoine]\r\nUrlUpdate=http://127.0.0.1/\r\n",
         {d + "la sezione [Distribuzoine] non è conosciuta e viene ignorata: forse [Distribuzione]?"}},
        {"a section far from both", true, "[Varie]\r\nA=1\r\n",
         {d + "la sezione [Varie] non è conosciuta e viene ignorata."}},
        {"several, in file order", true,
         "[Piattaforma]\r\nFileRegistri=/tmp/r.reg\r\n[Distribuzione]\r\nTentativiTrasferimeto=5\r\nurlupdat=x\r\n",
         {d + "la chiave FileRegistri della sezione [Piattaforma] non è conosciuta e viene ignorata: forse FileRegistro?",
          d + "la chiave TentativiTrasferimeto della sezione [Distribuzione] non è conosciuta e viene ignorata: forse "
              "TentativiTrasferimento?",
          d + "la chiave urlupdat della sezione [Distribuzione] non è conosciuta e viene ignorata: forse UrlUpdate?"}},
        {"the customer code: formats never fetched", false, "[Server web update]\r\nSiglaAgiornamenti=CL\r\n",
         {c + "la chiave SiglaAgiornamenti della sezione [Server web update] non è conosciuta e viene ignorata: forse "
              "SiglaAggiornamenti?"}},
        {"two letters swapped", false, "[Server web update]\r\nProxyHost=proxy.lan\r\nProxyPorat=3128\r\n",
         {c + "la chiave ProxyPorat della sezione [Server web update] non è conosciuta e viene ignorata: forse "
              "ProxyPorta?"}},
        {"far off", false, "[Server web update]\r\nLinguaggio=it\r\n",
         {c + "la chiave Linguaggio della sezione [Server web update] non è conosciuta e viene ignorata."}},
        {"sections the product's other programs share are theirs", false,
         "[Percorsi]\r\nPercorsoLavor=/tmp\r\nAltroProgramma=1\r\n[Database]\r\nServer=db\r\n"
         "[server web update]\r\nurlupdate=http://127.0.0.1/\r\nPROXYPORTA=0\r\nsiglaaggiornamenti=CL\r\n",
         {}},
    };
    for (const Caso& caso : casi) {
        // Both helpers rewrite the file, so no case sees the text of the one before. Comparing
        // whole vectors also catches an extra warning or a wrong order.
        EXPECT_EQ(caso.diDistribuzione ? AvvisiDistribuzione(caso.contenuto) : AvvisiConfigurazione(caso.contenuto),
                  caso.avvisi)
            << caso.nome;
    }
}

// The templates show every key commented out: with each taken in, nothing is unknown, so the
// list of keys and the templates say the same.
TEST_F(ChiaviSconosciute, EveryKeyOfTheTemplatesIsKnown) {
    // A comment line that is a key=value pair loses its ";".
    const auto attive = [](const std::string& modello) {
        std::istringstream righe(fixtures::ReadFile(std::string(VQRN_MODELLI) + "/" + modello));
        std::string testo;
        for (std::string riga; std::getline(righe, riga);) {
            const size_t uguale = riga.find('=');
            // In ";FirmaObbligatoria=0" the "=" is at 18 and no blank or ";" follows the first
            // character, so find_first_of gives npos, which is greater, and the ";" goes. In ";
            // nota = x" the blank at 1 comes before the "=", so the line stays a comment.
            const bool chiave = riga.rfind(';', 0) == 0 && uguale != std::string::npos &&
                                riga.find_first_of(" ;", 1) > uguale;
            testo += (chiave ? riga.substr(1) : riga) + "\n";
        }
        return testo;
    };
    const std::string distribuzione = attive("VqRnDistribuzione.ini.modello");
    const std::string configurazione = attive("VqRnConfigurazione.ini.modello");
    // The leading newline proves that the key starts its line, with no ";" before it. Without
    // these checks a template whose keys stayed commented out would pass with no warnings.
    ASSERT_NE(distribuzione.find("\nFirmaObbligatoria=0"), std::string::npos) << "the keys are taken in";
    ASSERT_NE(configurazione.find("\nProxyPorta=0"), std::string::npos);
    EXPECT_EQ(AvvisiDistribuzione(distribuzione), std::vector<std::string>{});
    EXPECT_EQ(AvvisiConfigurazione(configurazione), std::vector<std::string>{});
}

}  // namespace
}  // namespace support
