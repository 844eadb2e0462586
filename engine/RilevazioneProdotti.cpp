// Installed-product detection: what Windows Installer knows of the products, their packages
// and the update module's file.

#include <exception>
#include <optional>

#include "engine/Codici.h"
#include "engine/Versioni.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/PathProblem.h"
#include "platform/VqErrore.h"
#include "support/Distribuzione.h"
#include "support/modGenerale.h"

namespace engine {

namespace {

// Handed to UILevel in CreaInstaller, so each installer object built there has it set before any
// caller uses it.
constexpr int32_t kNessunaInterfaccia = 2;

// The code of the first installed product with this name and upgrade code. Opens a session only
// for products whose name matches; any step that fails counts as "this one is not it".
std::optional<std::string> CercaProdotto(const platform::Installer& installer, const std::string& nome,
                                         const std::string& codiceUpgrade) {
    // Stays 0 until the count has been read. If reading it throws, the caller gets the same empty
    // result as for a product that is not installed.
    int32_t quanti = 0;
    try {
        quanti = installer.Products().Count();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (int32_t indice = 0; indice < quanti; ++indice) {
        // The try sits inside the loop, so a product that cannot be read or opened is skipped and
        // the search goes on with the next index.
        try {
            const std::string codice = installer.Products().Item(indice);
            if (installer.ProductInfo(codice, "InstalledProductName") != nome) continue;
            if (installer.OpenProduct(codice).ProductProperty("UpgradeCode") == codiceUpgrade) return codice;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns null instead of throwing, also when only setting the UI level fails, so every caller has
// to test the pointer. The reason is written to motivo only on failure, and only if the caller
// passed a string for it.
std::unique_ptr<platform::Installer> VqSrvWebUpdate::CreaInstaller(std::string* motivo) const {
    try {
        auto installer = mobjServizi.CreaInstaller();
        installer->UILevel(kNessunaInterfaccia);
        return installer;
    } catch (const std::exception& errore) {
        if (motivo) *motivo = errore.what();
        return nullptr;
    }
}

void VqSrvWebUpdate::ErroreInstaller(const std::string& motivo) {
    // The installer object stands on the products file: what is wrong with it is the cause,
    // whatever the table's text says of installing Windows Installer.
    const std::string& file = mobjDistribuzione.FileProdottiInstallati();
    // The file is examined now, after the failure. When that finds nothing wrong, the message
    // falls back on the text of the exception that CreaInstaller caught.
    const std::string problema = platform::FileProblem(file);
    mobjErrore.ImpostaDettaglio("il file dei prodotti installati " + file + " (FileProdottiInstallati di " +
                                support::ImpostazioniDistribuzione::kNomeFile + ") non si può leggere: " +
                                (problema.empty() ? motivo : problema));
    mobjErrore.ImpostaCodice(Codici::kErroreWindowsInstaller);
}

// An empty result covers a missing file, an installer that could not be created and a package that
// could not be read. None of them touches mobjErrore, unlike in the lookups of installed products
// below.
std::string VqSrvWebUpdate::VersionePacchettoMsi(const std::string& percorso, bool estesa) {
    if (!mobjFso.FileExists(percorso)) return {};
    auto installer = CreaInstaller();
    if (!installer) return {};
    try {
        return Versioni::VersioneProdotto(installer->OpenPackage(percorso).ProductProperty("ProductVersion"), estesa);
    } catch (const std::exception&) {
        return {};
    }
}

// Empty has two meanings here: with kErroreWindowsInstaller set, the installer could not be
// created; without it, the product was not found or its version could not be read. A caller that
// needs the difference must look at mobjErrore.
std::string VqSrvWebUpdate::VersioneProdottoInstallato(const std::string& nome, const std::string& codiceUpgrade,
                                                       bool estesa) {
    std::string motivo;
    auto installer = CreaInstaller(&motivo);
    if (!installer) {
        ErroreInstaller(motivo);
        return {};
    }
    const auto codice = CercaProdotto(*installer, nome, codiceUpgrade);
    if (!codice) return {};
    try {
        return Versioni::VersioneProdotto(installer->ProductInfo(*codice, "VersionString"), estesa);
    } catch (const std::exception&) {
        return {};
    }
}

// True only if the package file still exists in the folder the product was installed from. With
// PackageName "a.msi" and an InstallSource that expands to "/srv/setup", the file tested is
// "/srv/setup/a.msi".
bool VqSrvWebUpdate::SorgenteInstallazioneDisponibile(const std::string& nome, const std::string& codiceUpgrade) {
    std::string motivo;
    auto installer = CreaInstaller(&motivo);
    if (!installer) {
        ErroreInstaller(motivo);
        return false;
    }
    const auto codice = CercaProdotto(*installer, nome, codiceUpgrade);
    if (!codice) return false;
    try {
        const std::string pacchetto = installer->ProductInfo(*codice, "PackageName");
        const std::string sorgente = support::modGenerale::EspandiPercorso(installer->ProductInfo(*codice, "InstallSource"));
        return mobjFso.FileExists(platform::JoinPath(sorgente, pacchetto));
    } catch (const std::exception&) {
        return false;
    }
}

// Builds text only and leaves mobjErrore alone. Empty means there is nothing to explain: the
// server was found, or no installer could be created.
std::string VqSrvWebUpdate::SpiegaServerMancante() const {
    const std::string nome = kNomeServer;
    const std::string& codiceUpgrade = mobjDistribuzione.CodiceUpgradeServer();
    const auto installer = CreaInstaller();
    // The null test must come first, since the search dereferences the installer.
    if (!installer || CercaProdotto(*installer, nome, codiceUpgrade)) return {};
    const std::string& file = mobjDistribuzione.FileProdottiInstallati();
    const std::string distribuzione = support::ImpostazioniDistribuzione::kNomeFile;
    std::string perche;
    if (!mobjFso.FileExists(file)) {
        perche = "manca il file dei prodotti installati " + file + " (FileProdottiInstallati di " + distribuzione + ")";
    } else {
        perche = file + " non elenca " + nome + " con UpgradeCode " + codiceUpgrade + " (CodiceUpgradeServer di " +
                 distribuzione + ")";
        // A product of that name with another code points at the deployment's setting.
        try {
            // CercaProdotto has already failed on name and code together, so this pass compares
            // the name alone and reports the first match.
            const platform::Installer::StringList prodotti = installer->Products();
            for (int32_t indice = 0; indice < prodotti.Count(); ++indice) {
                const std::string codice = prodotti.Item(indice);
                if (installer->ProductInfo(codice, "InstalledProductName") != nome) continue;
                // The code is read before anything is appended, so an exception leaves the
                // sentence built so far intact.
                perche += ", ma con UpgradeCode " + installer->OpenProduct(codice).ProductProperty("UpgradeCode");
                break;
            }
        } catch (const std::exception&) {
        }
    }
    return nome + " non risulta installato: " + perche + "; un aggiornamento scarica il pacchetto completo.";
}

// The path is not checked for existence first: a file whose version cannot be read gives an empty
// string and no error. Only a failure to create the installer is recorded in mobjErrore.
std::string VqSrvWebUpdate::VersioneFile(const std::string& percorso) {
    std::string motivo;
    auto installer = CreaInstaller(&motivo);
    if (!installer) {
        ErroreInstaller(motivo);
        return {};
    }
    try {
        return Versioni::VersioneFileEstesa(installer->FileVersion(percorso));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace engine
