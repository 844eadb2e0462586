/*
 * Checks how the deployment settings are read from an ini file: built-in defaults, the values of
 * its keys, and what is reported when a value or the file itself is unusable. Most tests write a
 * file into a temporary folder, read it through Leggi and compare getters and messages. Three
 * kinds of message are kept apart: NotaAvvio for a file that is missing, ErroreLettura for one
 * that is there but unreadable, and Avvisi for single values and for the file's permissions. A
 * read also sets the process-wide title and ANSI code page, which the fixture restores.
 */
#include "support/Distribuzione.h"

#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/Base64.h"
#include "platform/ProgramPath.h"
#include "platform/VqErrore.h"
#include "support/VqFileIni.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

namespace {

using support::ImpostazioniDistribuzione;
using fixtures::WriteFile;

constexpr const char* kChiave = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";

class Distribuzione : public ::testing::Test {
protected:
    // Reading changes the process's title and code page; every test leaves them as it found them.
    ~Distribuzione() override {
        platform::ImpostaTitoloApplicazione(titolo);
        platform::Ansi::SetCodePage(codePage);
    }

    // Each call reads the file anew. The second argument is the folder that relative paths in the
    // file are resolved against.
    ImpostazioniDistribuzione Leggi() const { return ImpostazioniDistribuzione(file, dir.Path().string()); }

    // Writes the password as the deployment tool would, then narrows the file to its owner.
    void ScriviPassword(const std::string& password, const std::string& chiave = kChiave,
                        int16_t seme = support::VqFileIni::kSemeGeneratorePredefinito) const {
        // The seed and key must be those the reader will use, from SemeGeneratore and ChiaveIni in
        // the file or their defaults, or it cannot get the password back.
        support::VqFileIni ini(seme);
        ini.KeyString(chiave);
        // Adds the password to the keys already in the file, so it comes after WriteFile, which
        // sets the whole content. Mode 0600 follows because a password readable by all users would
        // add a warning that tests counting Avvisi do not expect.
        ini.WriteIniEncrypted(file, "Distribuzione", "HttpPassword", password);
        ::chmod(file.c_str(), 0600);
    }

    // Title and code page are taken before any read can change them. dir must come before file,
    // whose initializer uses it.
    std::string titolo = platform::TitoloApplicazione();
    std::string codePage = platform::Ansi::CodePage();
    fixtures::TempDir dir;
    std::string file = dir.File(ImpostazioniDistribuzione::kNomeFile);
};

TEST_F(Distribuzione, AMissingFileGivesTheBuiltInDefaults) {
    // A different title beforehand makes the last check prove that a read without a file applies
    // the default title too.
    platform::ImpostaTitoloApplicazione("something else");
    const ImpostazioniDistribuzione d = Leggi();
    EXPECT_EQ(d.TitoloApplicazione(), "Vequor Server RN Web Update");
    EXPECT_EQ(d.NomeAzienda(), "Vequor");
    EXPECT_EQ(d.UrlUpdate(), "https://aggiornamenti.vequor.example/vqrn");
    EXPECT_EQ(d.HttpUtente(), "vqrnupdate");
    EXPECT_EQ(d.HttpPassword(), "");
    EXPECT_EQ(d.ChiaveIni(), "");
    EXPECT_EQ(d.SemeGeneratore(), -7931);
    EXPECT_EQ(d.CodiceUpgradeServer(), "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}");
    EXPECT_EQ(d.CodiceUpgradeClient(), "{7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D}");
    EXPECT_EQ(d.TentativiTrasferimento(), 3);
    EXPECT_EQ(d.VelocitaMinimaKBs(), 1);
    EXPECT_EQ(d.TempoMassimoLentoS(), 120);
    EXPECT_EQ(d.LimitePacchettoMB(), 8192);
    EXPECT_EQ(d.CertificatiCA(), "");
    EXPECT_EQ(d.FileRegistro(), "/var/lib/vequor/registry/HKEY_LOCAL_MACHINE.reg");
    EXPECT_EQ(d.FileProdottiInstallati(), "/var/lib/vequor/installer/products.ini");
    EXPECT_EQ(d.CodePageAnsi(), "WINDOWS-1252");
    EXPECT_EQ(d.ComandoRiavvio(), "systemctl reboot");
    EXPECT_EQ(d.ComandoRiavvioForzato(), "systemctl reboot --check-inhibitors=no");
    // A missing file is neither a warning nor an error: only NotaAvvio, below, speaks of it.
    EXPECT_TRUE(d.Avvisi().empty());
    EXPECT_EQ(d.ErroreLettura(), "");
    EXPECT_EQ(d.NotaAvvio(),
              "manca il file delle impostazioni di distribuzione " + file + ": si usano i valori predefiniti");
    EXPECT_EQ(platform::TitoloApplicazione(), "Vequor Server RN Web Update");
}

// Defaults in place of a file that is there would drop its signature keys without a word.
TEST_F(Distribuzione, AFileThatIsThereButCannotBeReadIsAFaultNotAMissingFile) {
    struct Caso {
        const char* nome;
        // Run only after the path has been cleared, so each case builds its own kind of entry
        // there.
        std::function<void()> prepara;
        std::string motivo;  // "" when the file is read
    };
    // The link is the subtle case: opening it fails with the same "No such file or directory" as a
    // missing file, yet the entry exists, so it must count as a fault and leave NotaAvvio empty.
    const Caso casi[] = {
        {"readable", [&] { WriteFile(file, "[Distribuzione]\r\nFirmaObbligatoria=1\r\n"); }, ""},
        {"a folder in its place", [&] { std::filesystem::create_directory(file); }, "Is a directory"},
        {"a link to nothing", [&] { std::filesystem::create_symlink(dir.File("altrove.ini"), file); },
         "No such file or directory"},
        {"no read permission", [&] {
             WriteFile(file, "[Distribuzione]\r\nFirmaObbligatoria=1\r\n");
             ::chmod(file.c_str(), 0);
         }, "Permission denied"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // remove_all takes away a file, a folder or the link itself, so nothing of the previous
        // case blocks the next. A file of mode 0 can go too, as removal depends on the folder's
        // permissions.
        std::filesystem::remove_all(file);
        caso.prepara();
        // Root, for one, may read a file of mode 0; the fault then cannot be produced and the case
        // is passed over.
        if (caso.motivo == "Permission denied" && ::access(file.c_str(), R_OK) == 0) {
            std::cout << "skipped: " << caso.nome << ": this user reads any file\n";
            continue;
        }
        const ImpostazioniDistribuzione d = Leggi();
        EXPECT_EQ(d.NotaAvvio(), "");
        if (caso.motivo.empty()) {
            EXPECT_EQ(d.ErroreLettura(), "");
            EXPECT_TRUE(d.FirmaObbligatoria());
        } else {
            EXPECT_EQ(d.ErroreLettura(),
                      "Impossibile leggere il file delle impostazioni di distribuzione '" + file + "': " + caso.motivo);
            // In the last case the file holds FirmaObbligatoria=1 and the getter still gives
            // false: only ErroreLettura tells that the requirement is unknown.
            EXPECT_FALSE(d.FirmaObbligatoria()) << "nothing of it is read";
        }
    }
}

TEST_F(Distribuzione, ReadsEveryKeyAndAppliesTitleAndCodePage) {
    // The values differ from the defaults, so a getter that ignored the file would fail below; the
    // empty ComandoRiavvioForzato is the exception, expected to give its default.
    WriteFile(file,
              "[Distribuzione]\r\n"
              "TitoloApplicazione=Aggiornamento Prova\r\n"
              "NomeAzienda=Prova S.p.A.\r\n"
              "UrlUpdate=http://127.0.0.1:8080/up\r\n"
              "HttpUtente=\r\n"
              "ChiaveIni=" + std::string(kChiave) + "\r\n"
              "SemeGeneratore=-42\r\n"
              "CodiceUpgradeServer={11111111-2222-3333-4444-555555555555}\r\n"
              "CodiceUpgradeClient={66666666-7777-8888-9999-AAAAAAAAAAAA}\r\n"
              "TentativiTrasferimento=0\r\n"
              "VelocitaMinimaKBs=16\r\n"
              "TempoMassimoLentoS=5\r\n"
              "LimitePacchettoMB=65536\r\n"
              "CertificatiCA=ca.pem\r\n"
              "[Piattaforma]\r\n"
              "FileRegistro=dati/../registro/hklm.reg\r\n"
              "FileProdottiInstallati=/srv/prodotti.ini\r\n"
              "CodePageAnsi=ISO-8859-15\r\n"
              "ComandoRiavvio=/sbin/reboot\r\n"
              "ComandoRiavvioForzato=\r\n");
    // Must exist, even empty, or CertificatiCA would add a warning and the last check would fail.
    WriteFile(dir.File("ca.pem"), "");
    ScriviPassword("Sègreto", kChiave, -42);  // è has the same code in ISO-8859-15 and 1252
    const ImpostazioniDistribuzione d = Leggi();
    EXPECT_EQ(d.TitoloApplicazione(), "Aggiornamento Prova");
    EXPECT_EQ(platform::TitoloApplicazione(), "Aggiornamento Prova");
    EXPECT_EQ(d.NomeAzienda(), "Prova S.p.A.");
    EXPECT_EQ(d.UrlUpdate(), "http://127.0.0.1:8080/up");
    EXPECT_EQ(d.HttpUtente(), "");  // written empty on purpose: no user
    EXPECT_EQ(d.ChiaveIni(), kChiave);
    EXPECT_EQ(d.SemeGeneratore(), -42);
    EXPECT_EQ(d.HttpPassword(), "Sègreto");
    EXPECT_EQ(d.CodiceUpgradeServer(), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(d.CodiceUpgradeClient(), "{66666666-7777-8888-9999-AAAAAAAAAAAA}");
    // Zero is a valid count here, while -1 is refused in the test of unusable numbers.
    EXPECT_EQ(d.TentativiTrasferimento(), 0);
    EXPECT_EQ(d.VelocitaMinimaKBs(), 16);
    EXPECT_EQ(d.TempoMassimoLentoS(), 5);
    EXPECT_EQ(d.LimitePacchettoMB(), 65536);
    EXPECT_EQ(d.CertificatiCA(), dir.File("ca.pem"));
    // The path is made absolute and its "dati/.." is removed, though no folder dati exists in the
    // temporary folder.
    EXPECT_EQ(d.FileRegistro(), (dir.Path() / "registro/hklm.reg").string());
    EXPECT_EQ(d.FileProdottiInstallati(), "/srv/prodotti.ini");
    EXPECT_EQ(d.CodePageAnsi(), "ISO-8859-15");
    // The code page is also set for the whole process, not just stored.
    EXPECT_EQ(platform::Ansi::CodePage(), "ISO-8859-15");
    EXPECT_EQ(d.ComandoRiavvio(), "/sbin/reboot");
    EXPECT_EQ(d.ComandoRiavvioForzato(), "systemctl reboot --check-inhibitors=no");  // empty: default
    EXPECT_TRUE(d.Avvisi().empty());
}

TEST_F(Distribuzione, AKeyNotInGuidFormIsIgnoredAndReportedOnce) {
    // In turn: lower-case digits, no braces, a last group of 11 digits instead of 12, and no GUID
    // at all.
    for (const std::string chiave : {"{4f6c2e1a-8b3d-4e5f-9a7b-1c2d3e4f5a60}", "4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60",
                                     "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A6}", "segreto"}) {
        // GK has the form Stretch gives (one code and its pair character), so getting it back
        // unchanged shows that nothing was decoded.
        WriteFile(file, "[Distribuzione]\r\nChiaveIni=" + chiave + "\r\nHttpPassword=GK\r\n");
        ::chmod(file.c_str(), 0600);
        const ImpostazioniDistribuzione d = Leggi();
        EXPECT_EQ(d.ChiaveIni(), "") << chiave;
        // One warning for the key and none for the password that goes with it.
        ASSERT_EQ(d.Avvisi().size(), 1u) << chiave;
        EXPECT_NE(d.Avvisi()[0].find("ChiaveIni"), std::string::npos);
        EXPECT_EQ(d.Avvisi()[0].find(chiave), std::string::npos);  // the key text is not repeated
        EXPECT_EQ(d.HttpPassword(), "GK");  // with no key the stored text is taken as it is
    }
}

TEST_F(Distribuzione, SignatureKeysAndRequirement) {
    const std::string k1 = platform::Base64::Encode(std::string(32, '\x01'));
    const std::string k2 = platform::Base64::Encode(std::string(32, '\x02'));
    // Valid base64, but one byte short of a key, so the length is tested apart from the encoding.
    const std::string corta = platform::Base64::Encode(std::string(31, '\x03'));
    struct Caso {
        std::string righe;
        size_t chiavi;
        // verifica can be true while obbligatoria is false: a ChiavePubblica with text in it is
        // enough, even when no usable key comes out of it. FirmaObbligatoria=1 turns it on without
        // any key.
        bool obbligatoria, verifica;
        std::vector<std::string> avvisi;  // each contained in one warning, in order
    };
    // Commas and blanks both separate keys, and the empty piece after a final comma is not
    // reported. An unusable piece gives one warning and leaves the good ones in use; when none is
    // left, a further warning says so. A FirmaObbligatoria that is neither 0 nor 1, such as "si",
    // leads to the stricter setting.
    const Caso casi[] = {
        {"", 0, false, false, {}},
        {"ChiavePubblica=" + k1 + "\r\n", 1, false, true, {}},
        {"ChiavePubblica=" + k1 + ", " + k2 + "\r\nFirmaObbligatoria=1\r\n", 2, true, true, {}},
        {"ChiavePubblica= " + k1 + "  " + k2 + " ,\r\nFirmaObbligatoria=0\r\n", 2, false, true, {}},
        {"ChiavePubblica=" + k1 + "," + corta + ",%%%\r\n", 1, false, true,
         {"ChiavePubblica \"" + corta + "\" non è la base64", "ChiavePubblica \"%%%\" non è la base64"}},
        {"ChiavePubblica=abc\r\n", 0, false, true,
         {"\"abc\" non è la base64 di una chiave Ed25519 di 32 byte", "nessuna ChiavePubblica utilizzabile"}},
        {"FirmaObbligatoria=1\r\n", 0, true, true, {"nessuna ChiavePubblica utilizzabile"}},
        {"ChiavePubblica=" + k1 + "\r\nFirmaObbligatoria=si\r\n", 1, true, true,
         {"FirmaObbligatoria \"si\" non è 0 né 1: la firma è richiesta"}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.righe);
        WriteFile(file, "[Distribuzione]\r\n" + caso.righe);
        const ImpostazioniDistribuzione d = Leggi();
        EXPECT_EQ(d.ChiaviPubbliche().size(), caso.chiavi);
        EXPECT_EQ(d.FirmaObbligatoria(), caso.obbligatoria);
        EXPECT_EQ(d.VerificaFirma(), caso.verifica);
        // Stops the test on a different count, so the loop never indexes past the end of Avvisi.
        ASSERT_EQ(d.Avvisi().size(), caso.avvisi.size()) << ::testing::PrintToString(d.Avvisi());
        for (size_t i = 0; i < caso.avvisi.size(); ++i) {
            EXPECT_NE(d.Avvisi()[i].find(caso.avvisi[i]), std::string::npos) << d.Avvisi()[i];
        }
    }
    WriteFile(file, "[Distribuzione]\r\nChiavePubblica=" + k2 + "\r\n");
    // Keys are handed out decoded, as 32 raw bytes, not as the base64 text of the file.
    EXPECT_EQ(Leggi().ChiaviPubbliche(), std::vector<std::string>{std::string(32, '\x02')});
}

TEST_F(Distribuzione, AnUnusableNumberFallsBackToItsDefaultWithAWarningNamingIt) {
    struct Caso {
        const char* chiave;
        const char* valore;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        int32_t (*letto)(const ImpostazioniDistribuzione&);
        int32_t predefinito;
    };
    // The return type is spelled out because the pointer's type asks for exactly int32_t, whatever
    // SemeGeneratore returns.
    const auto seme = [](const ImpostazioniDistribuzione& d) -> int32_t { return d.SemeGeneratore(); };
    const auto tentativi = [](const ImpostazioniDistribuzione& d) { return d.TentativiTrasferimento(); };
    const auto velocita = [](const ImpostazioniDistribuzione& d) { return d.VelocitaMinimaKBs(); };
    const auto tempo = [](const ImpostazioniDistribuzione& d) { return d.TempoMassimoLentoS(); };
    const auto limite = [](const ImpostazioniDistribuzione& d) { return d.LimitePacchettoMB(); };
    // For the seed, 7931, 0 and -1.5 are refused, and so is -40000, which is below the int16_t
    // minimum of -32768. Text after the digits spoils a number, as in -7931x and "8 GB"; it is not
    // cut off. 99999999999 does not fit in 32 bits, and 1048577 is 1024 * 1024 + 1.
    const Caso casi[] = {
        {"SemeGeneratore", "7931", seme, -7931},         {"SemeGeneratore", "0", seme, -7931},
        {"SemeGeneratore", "-1.5", seme, -7931},         {"SemeGeneratore", "-40000", seme, -7931},
        {"SemeGeneratore", "meno", seme, -7931},         {"SemeGeneratore", "-7931x", seme, -7931},
        {"TentativiTrasferimento", "-1", tentativi, 3},  {"TentativiTrasferimento", "101", tentativi, 3},
        {"TentativiTrasferimento", "tre", tentativi, 3}, {"VelocitaMinimaKBs", "0.5", velocita, 1},
        {"VelocitaMinimaKBs", "-2", velocita, 1},        {"TempoMassimoLentoS", "0", tempo, 120},
        {"TempoMassimoLentoS", "99999999999", tempo, 120},
        {"LimitePacchettoMB", "0", limite, 8192},        {"LimitePacchettoMB", "1048577", limite, 8192},
        {"LimitePacchettoMB", "8 GB", limite, 8192},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.chiave) + "=" + c.valore);
        // One key per file, so the single warning can only be about it.
        WriteFile(file, std::string("[Distribuzione]\r\n") + c.chiave + "=" + c.valore + "\r\n");
        const ImpostazioniDistribuzione d = Leggi();
        EXPECT_EQ(c.letto(d), c.predefinito);
        ASSERT_EQ(d.Avvisi().size(), 1u);
        EXPECT_NE(d.Avvisi()[0].find(std::string(c.chiave) + " \"" + c.valore + "\""), std::string::npos)
            << d.Avvisi()[0];
    }
}

TEST_F(Distribuzione, ACertificateFileThatIsNotThereIsReportedAtOnce) {
    WriteFile(file, "[Distribuzione]\r\nCertificatiCA=manca.pem\r\n");
    const ImpostazioniDistribuzione d = Leggi();
    // The resolved path is kept next to the warning; it does not fall back to the empty default.
    EXPECT_EQ(d.CertificatiCA(), dir.File("manca.pem"));
    ASSERT_EQ(d.Avvisi().size(), 1u);
    EXPECT_NE(d.Avvisi()[0].find("CertificatiCA \"" + dir.File("manca.pem") + "\""), std::string::npos);
}

TEST_F(Distribuzione, AnUnknownCodePageKeepsWindows1252) {
    WriteFile(file, "[Piattaforma]\r\nCodePageAnsi=NO-SUCH-CODEPAGE\r\n");
    const ImpostazioniDistribuzione d = Leggi();
    // The setting and the process-wide page must agree after the fallback; checking one alone
    // would miss a name that is stored but not applied.
    EXPECT_EQ(d.CodePageAnsi(), "WINDOWS-1252");
    EXPECT_EQ(platform::Ansi::CodePage(), "WINDOWS-1252");
    ASSERT_EQ(d.Avvisi().size(), 1u);
    EXPECT_NE(d.Avvisi()[0].find("CodePageAnsi"), std::string::npos);
}

TEST_F(Distribuzione, APasswordNotInTheEncryptedFormIsDroppedWithoutShowingIt) {
    // The blank is not a character Stretch can produce, so the text cannot be an encrypted
    // password.
    WriteFile(file, "[Distribuzione]\r\nChiaveIni=" + std::string(kChiave) + "\r\nHttpPassword=plain text\r\n");
    ::chmod(file.c_str(), 0600);
    const ImpostazioniDistribuzione d = Leggi();
    EXPECT_EQ(d.HttpPassword(), "");
    // The warning names the key but must not carry its text, since what was refused may be the
    // real password.
    ASSERT_EQ(d.Avvisi().size(), 1u);
    EXPECT_NE(d.Avvisi()[0].find("HttpPassword"), std::string::npos);
    EXPECT_EQ(d.Avvisi()[0].find("plain text"), std::string::npos);
}

TEST_F(Distribuzione, APasswordOfAnotherKeyIsDroppedAndTheWarningNamesTheKey) {
    WriteFile(file, "[Distribuzione]\r\nChiaveIni=" + std::string(kChiave) + "\r\n");
    // This password is stored in the right form; only the key differs from the ChiaveIni in the
    // file. Key, seed and text are fixed, so the wrongly decrypted bytes are the same at every
    // run.
    support::VqFileIni altra;
    altra.KeyString("{00000000-0000-0000-0000-000000000000}");
    altra.WriteIniEncrypted(file, "Distribuzione", "HttpPassword", "Segreta.Altra");
    ::chmod(file.c_str(), 0600);
    const ImpostazioniDistribuzione d = Leggi();
    EXPECT_EQ(d.HttpPassword(), "");
    ASSERT_EQ(d.Avvisi().size(), 1u);
    // rfind with position 0 matches only at the very start, so the result 0 means that the warning
    // begins with this text.
    EXPECT_EQ(d.Avvisi()[0].rfind("VqRnDistribuzione.ini: HttpPassword non si può decifrare con la ChiaveIni di "
                                  "VqRnDistribuzione.ini",
                                  0),
              0u)
        << d.Avvisi()[0];
    EXPECT_EQ(d.Avvisi()[0].find("Segreta"), std::string::npos);
    EXPECT_EQ(d.Avvisi()[0].find(kChiave), std::string::npos) << "the key by its name, never its value";
}

// The server layout lets the service's group read it: only every user is too many.
TEST_F(Distribuzione, APasswordFileEveryUserCanReadIsReported) {
    WriteFile(file, "[Distribuzione]\r\nChiaveIni=" + std::string(kChiave) + "\r\n");
    // Leaves the file at 0600, the first of three modes: 0640 is accepted as well, 0644 is not.
    ScriviPassword("password");
    EXPECT_TRUE(Leggi().Avvisi().empty());
    ::chmod(file.c_str(), 0640);
    EXPECT_TRUE(Leggi().Avvisi().empty());
    ::chmod(file.c_str(), 0644);
    const ImpostazioniDistribuzione d = Leggi();
    // The password is still used; the mode only earns a warning.
    EXPECT_EQ(d.HttpPassword(), "password");
    ASSERT_EQ(d.Avvisi().size(), 1u);
    EXPECT_EQ(d.Avvisi()[0], "VqRnDistribuzione.ini: il file contiene una password ed è leggibile da tutti gli utenti; "
                             "toglierne il permesso di lettura agli altri (chmod o-r).");
}

TEST_F(Distribuzione, TheProgramsSettingsComeFromItsOwnFolder) {
    const std::string cartella = platform::ProgramPath::ProgramFolder();
    ASSERT_FALSE(cartella.empty());
    // Comparing the strings also fixes that ProgramFolder has no trailing slash.
    EXPECT_EQ(std::filesystem::path(platform::ProgramPath::ExecutableFile()).parent_path().string(), cartella);
    EXPECT_TRUE(std::filesystem::exists(platform::ProgramPath::ExecutableFile()));
    const ImpostazioniDistribuzione& d = ImpostazioniDistribuzione::Programma();
    // Equal addresses show that both calls give the same object. Its values are not checked, as
    // they depend on what lies in the test program's folder.
    EXPECT_EQ(&d, &ImpostazioniDistribuzione::Programma());  // read once
}

}  // namespace
