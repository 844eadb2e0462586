/*
 * Loads the deployment settings from an INI file into one object, replacing unusable values with
 * defaults and collecting warnings instead of stopping. The constructor tells a missing file from
 * an unreadable one, then reads the code page, texts, numbers, password and signature keys, and
 * last looks for unknown names. The order matters: the seed and ChiaveIni must be known before the
 * password can be decrypted. It also changes state outside the object, namely the code page of
 * platform::Ansi and the application title. Programma holds the one instance for the program's own
 * folder.
 */
#include "support/Distribuzione.h"

#include "platform/Ansi.h"
#include "platform/Base64.h"
#include "platform/Ed25519.h"
#include "platform/LockedRewrite.h"
#include "platform/UnzipComponent.h"
#include "platform/VqErrore.h"
#include "support/AvvisiPassword.h"
#include "support/CartellaImpostazioni.h"
#include "support/ChiaviConosciute.h"
#include "support/VqFileIni.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace support {

namespace {

constexpr const char* kDistribuzione = "Distribuzione";
constexpr const char* kPiattaforma = "Piattaforma";
constexpr const char* kCodePagePredefinita = "WINDOWS-1252";
// Between the keys of ChiavePubblica.
constexpr const char* kSeparatoriChiavi = ", \t";
// Paths may be longer than the 253 characters of the usual buffer.
constexpr int16_t kBufferLungo = 4096;

// Every key of the file: the readers below name only these, and the file's other keys and
// sections are warned about.
constexpr const char* kChiaviDistribuzione[] = {
    "TitoloApplicazione", "NomeAzienda", "UrlUpdate", "HttpUtente", "HttpPassword", "ChiaveIni",
    "SemeGeneratore", "CodiceUpgradeServer", "CodiceUpgradeClient", "CertificatiCA", "TentativiTrasferimento",
    "VelocitaMinimaKBs", "TempoMassimoLentoS", "LimitePacchettoMB", "ChiavePubblica", "FirmaObbligatoria",
};
constexpr const char* kChiaviPiattaforma[] = {
    "CodePageAnsi", "FileRegistro", "FileProdottiInstallati", "ComandoRiavvio", "ComandoRiavvioForzato",
};
// Chiave searches this table at compile time and takes the first section that holds the name, so a
// key must not stand in both lists.
constexpr SezioneConosciuta kSezioni[] = {{kDistribuzione, kChiaviDistribuzione}, {kPiattaforma, kChiaviPiattaforma}};
using Chiave = ChiaveConosciuta<kSezioni>;

enum class Tipo { Testo, Necessario, Percorso };

// One row of the text settings. The member pointer lets a single loop fill every field, so a new
// text setting needs a row here, its name in the key lists and a field.
struct Voce {
    Chiave chiave;
    const char* predefinito;
    Tipo tipo;  // Testo: taken as written; Necessario: empty means default; Percorso: also relative to the program
    std::string ImpostazioniDistribuzione::*campo;
};

using I = ImpostazioniDistribuzione;

// The registry form of a GUID: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hex digits.
bool FormaGuid(const std::string& testo) {
    // H stands for a hex digit; every other character must match itself.
    static constexpr std::string_view kForma = "{HHHHHHHH-HHHH-HHHH-HHHH-HHHHHHHHHHHH}";
    if (testo.size() != kForma.size()) return false;
    for (size_t i = 0; i < kForma.size(); ++i) {
        const char c = testo[i];
        const bool esadecimale = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (kForma[i] == 'H' ? !esadecimale : c != kForma[i]) return false;
    }
    return true;
}

// Whether `file` can be read: "" when it can, else the system's reason. A missing file is
// `mancante`; a symbolic link to nothing is there, and so is a fault.
std::string ProblemaLettura(const std::string& file, bool& mancante) {
    std::string contenuto;
    const int errore = platform::ReadWholeFile(file, contenuto);
    struct stat collegamento {};
    mancante = errore == ENOENT && ::lstat(file.c_str(), &collegamento) != 0;
    return errore == 0 || mancante ? std::string() : std::generic_category().message(errore);
}

}  // namespace

ImpostazioniDistribuzione::ImpostazioniDistribuzione(const std::string& fileIni,
                                                     const std::string& cartellaProgramma) {
    namespace fs = std::filesystem;
    const std::string nome = fs::path(fileIni).filename().string();
    const auto avvisa = [&](const std::string& testo) { mvntAvvisi.push_back(nome + ": " + testo); };
    bool mancante = false;
    // Neither case ends the constructor: the problem is left in a field for the caller to look at,
    // and reading goes on.
    if (const std::string problema = ProblemaLettura(fileIni, mancante); !problema.empty()) {
        mstrErroreLettura = "Impossibile leggere il file delle impostazioni di distribuzione '" + fileIni + "': " + problema;
    } else if (mancante) {
        mstrNotaAvvio = "manca il file delle impostazioni di distribuzione " + fileIni + ": si usano i valori predefiniti";
    }

    VqFileIni ini;
    // Taking a Chiave rather than two strings means that a key is always read from the section the
    // table puts it in.
    const auto leggi = [&](Chiave chiave, const std::string& predefinito) {
        return ini.ReadIniString(fileIni, chiave.Sezione(), chiave.Nome(), predefinito, kBufferLungo);
    };

    mstrCodePageAnsi = leggi("CodePageAnsi", kCodePagePredefinita);
    if (mstrCodePageAnsi.empty()) mstrCodePageAnsi = kCodePagePredefinita;
    if (!platform::Ansi::SetCodePage(mstrCodePageAnsi)) {
        avvisa("CodePageAnsi \"" + mstrCodePageAnsi + "\" non è una code page conosciuta; si usa " +
               kCodePagePredefinita + ".");
        mstrCodePageAnsi = kCodePagePredefinita;
        // The refused name set nothing usable, so the default has to be applied in its turn.
        platform::Ansi::SetCodePage(mstrCodePageAnsi);
    }

    const Voce voci[] = {
        {"TitoloApplicazione", "Vequor Server RN Web Update", Tipo::Necessario, &I::mstrTitoloApplicazione},
        {"NomeAzienda", "Vequor", Tipo::Testo, &I::mstrNomeAzienda},
        {"UrlUpdate", "https://aggiornamenti.vequor.example/vqrn", Tipo::Testo, &I::mstrUrlUpdate},
        {"HttpUtente", "vqrnupdate", Tipo::Testo, &I::mstrHttpUtente},
        {"CodiceUpgradeServer", "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}", Tipo::Necessario, &I::mstrCodiceUpgradeServer},
        {"CodiceUpgradeClient", "{7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D}", Tipo::Necessario, &I::mstrCodiceUpgradeClient},
        {"CertificatiCA", "", Tipo::Percorso, &I::mstrCertificatiCA},
        {"FileRegistro", "/var/lib/vequor/registry/HKEY_LOCAL_MACHINE.reg", Tipo::Percorso, &I::mstrFileRegistro},
        {"FileProdottiInstallati", "/var/lib/vequor/installer/products.ini", Tipo::Percorso, &I::mstrFileProdottiInstallati},
        {"ComandoRiavvio", "systemctl reboot", Tipo::Necessario, &I::mstrComandoRiavvio},
        {"ComandoRiavvioForzato", "systemctl reboot --check-inhibitors=no", Tipo::Necessario, &I::mstrComandoRiavvioForzato},
    };
    for (const Voce& voce : voci) {
        std::string valore = leggi(voce.chiave, voce.predefinito);
        // Only a Testo setting may be blanked on purpose, as with an empty HttpUtente. For a
        // Percorso whose default is itself empty, such as CertificatiCA, the value stays empty.
        if (voce.tipo != Tipo::Testo && valore.empty()) valore = voce.predefinito;
        // With the folder /opt/vqrn, "certs/../ca.pem" becomes /opt/vqrn/ca.pem. The test for
        // empty keeps an unset path from turning into the folder itself.
        if (voce.tipo == Tipo::Percorso && !valore.empty() && fs::path(valore).is_relative()) {
            valore = (fs::path(cartellaProgramma) / valore).lexically_normal().string();
        }
        this->*voce.campo = std::move(valore);
    }

    // Whole numbers in the file's own spelling: they must not change with the regional settings.
    const auto intero = [&](Chiave chiave, int minimo, int massimo, int predefinito) {
        const std::string testo = leggi(chiave, "");
        if (testo.empty()) return predefinito;
        int valore = 0;
        const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
        // The whole text must be used up: "10MB" stops at the M and is refused, as is a number too
        // large for int. A refused value is replaced by the default, not moved to the nearest
        // limit.
        if (errore == std::errc() && fine == testo.data() + testo.size() && valore >= minimo && valore <= massimo) {
            return valore;
        }
        avvisa(std::string(chiave.Nome()) + " \"" + testo + "\" non è un numero intero da " + std::to_string(minimo) +
               " a " + std::to_string(massimo) + "; si usa " + std::to_string(predefinito) + ".");
        return predefinito;
    };
    // The range keeps the seed negative, as DoXor needs, and within 16 bits, so the cast loses
    // nothing.
    mintSemeGeneratore =
        static_cast<int16_t>(intero("SemeGeneratore", -32768, -1, VqFileIni::kSemeGeneratorePredefinito));
    mlngTentativiTrasferimento = intero("TentativiTrasferimento", 0, 100, 3);
    mlngVelocitaMinimaKBs = intero("VelocitaMinimaKBs", 0, 1024 * 1024, 1);
    mlngTempoMassimoLentoS = intero("TempoMassimoLentoS", 1, 24 * 60 * 60, 120);
    // The shift turns the unzip component's own limit from bytes into MB; 1073741824 would give
    // 1024.
    mlngLimitePacchettoMB = intero("LimitePacchettoMB", 1, 1024 * 1024,
                                   static_cast<int>(platform::UnzipComponent::Limits{}.declaredTotal >> 20));
    // With an error code the check does not throw; a path that cannot be examined counts as no
    // file. The setting is kept all the same, and only the warning tells of it.
    std::error_code nessuno;
    if (!mstrCertificatiCA.empty() && !fs::is_regular_file(mstrCertificatiCA, nessuno)) {
        avvisa("CertificatiCA \"" + mstrCertificatiCA + "\" non è un file: ogni trasferimento https "
               "fallirà con un errore di certificato.");
    }

    mstrChiaveIni = leggi("ChiaveIni", "");
    if (!mstrChiaveIni.empty() && !FormaGuid(mstrChiaveIni)) {
        mstrChiaveIni.clear();
        avvisa("ChiaveIni non è nel formato {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} (cifre "
               "esadecimali maiuscole) e viene ignorata: i valori cifrati non si possono leggere.");
    }

    // A second reader is needed because the seed is given at construction and was not yet known
    // when ini was made.
    VqFileIni cifrato(mintSemeGeneratore);
    cifrato.KeyString(mstrChiaveIni);
    constexpr Chiave kHttpPassword = "HttpPassword";
    // Checked before reading, so that a value in clear or under another key gives a warning and is
    // not used as a password.
    if (cifrato.IsEncryptedReadable(fileIni, kHttpPassword.Sezione(), kHttpPassword.Nome())) {
        mstrHttpPassword = cifrato.ReadIniEncrypted(fileIni, kHttpPassword.Sezione(), kHttpPassword.Nome(), "", 255);
    } else {
        avvisa(AvvisoNonDecifrabile(kHttpPassword.Nome()));
    }

    // Looks at the stored text, not the decrypted one, so the permission warning also comes for a
    // password that could not be decrypted.
    if (!leggi(kHttpPassword, "").empty()) {
        if (const std::string avviso = AvvisoFileLeggibile(fileIni); !avviso.empty()) avvisa(avviso);
    }

    const std::string chiavi = leggi("ChiavePubblica", "");
    // Runs of separators count as one, so "A, B" gives two keys. After the last key fine is npos,
    // the next search from there finds nothing, and the loop ends.
    for (size_t inizio = chiavi.find_first_not_of(kSeparatoriChiavi); inizio != std::string::npos;) {
        const size_t fine = chiavi.find_first_of(kSeparatoriChiavi, inizio);
        const std::string testo = chiavi.substr(inizio, fine == std::string::npos ? fine : fine - inizio);
        const std::optional<std::string> chiave = platform::Base64::Decode(testo);
        // Valid base64 may still decode to another length, so the size is checked too; a 32-byte
        // key takes 44 characters with padding.
        if (chiave && chiave->size() == platform::Ed25519::kPublicKeySize) {
            mvntChiaviPubbliche.push_back(*chiave);
        } else {
            avvisa("ChiavePubblica \"" + testo + "\" non è la base64 di una chiave Ed25519 di 32 byte e viene ignorata.");
        }
        inizio = chiavi.find_first_not_of(kSeparatoriChiavi, fine);
    }
    std::string obbligatoria = leggi("FirmaObbligatoria", "0");
    if (obbligatoria.empty()) obbligatoria = "0";
    // Anything but "0" asks for signatures, so a typing slip such as "si" makes the check
    // stricter, never looser.
    mblnFirmaObbligatoria = obbligatoria != "0";
    if (obbligatoria != "0" && obbligatoria != "1") {
        avvisa("FirmaObbligatoria \"" + obbligatoria + "\" non è 0 né 1: la firma è richiesta.");
    }
    // Any text in ChiavePubblica turns verification on, even when no key in it could be used. A
    // mistyped key therefore leads to refused updates and not to unsigned ones being accepted.
    mblnVerificaFirma = chiavi.find_first_not_of(kSeparatoriChiavi) != std::string::npos || mblnFirmaObbligatoria;
    if (mblnVerificaFirma && mvntChiaviPubbliche.empty()) {
        avvisa("nessuna ChiavePubblica utilizzabile: ogni aggiornamento sarà rifiutato finché non se ne indica una.");
    }

    // Runs over the whole file, unknown sections included, because no other program reads it.
    for (std::string& avviso : AvvisiChiaviSconosciute(ini.Leggi(fileIni), nome, kSezioni, true)) {
        mvntAvvisi.push_back(std::move(avviso));
    }

    // The title cannot be empty here, since its row is Necessario. Errors raised earlier in the
    // constructor still carry the title set before.
    platform::ImpostaTitoloApplicazione(mstrTitoloApplicazione);
}

const ImpostazioniDistribuzione& ImpostazioniDistribuzione::Programma() {
    // Built on the first call and shared from then on, with initialisation that is safe between
    // threads; later edits to the file are seen only after a restart. The settings folder also
    // serves as the base for relative paths.
    static const ImpostazioniDistribuzione impostazioni = [] {
        const std::string cartella = CartellaImpostazioni();
        return ImpostazioniDistribuzione((std::filesystem::path(cartella) / kNomeFile).string(), cartella);
    }();
    return impostazioni;
}

}  // namespace support
