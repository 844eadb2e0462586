// The update decision: what the manifest offers against what is installed and published.

#include <exception>

#include "engine/Codici.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/PathProblem.h"
#include "support/Distribuzione.h"
#include "support/VqFileIni.h"
#include "support/VqRegistry.h"
#include "support/VqRnWebUpdateResDll.h"

namespace engine {

namespace {

// Matched as a whole string: a manifest with any other [Ini] Versione, older or newer, is refused.
// The zero padding is what lets ordinal comparison order versions: "0010" sorts after "0009",
// while "10" would sort before "9".
constexpr const char* kFormatoManifesto = "0002.0000.0000.0000";
constexpr int32_t kTestoTitolo = 1;

// Versions compare as ordinal strings; "" sorts before every version.
bool PiuRecente(const std::string& offerta, const std::string& presente) { return offerta > presente; }

}  // namespace

// Builds the result as a mask of Codici bits, one block per requested application. 0 means either
// that nothing is newer or that the analysis was stopped; only the code left in mobjErrore tells
// them apart. The manifest must already be in the download folder under its temporary name. The
// order of the blocks matters: the formats look at the server bit, and the module looks at whether
// any bit is set.
int32_t VqSrvWebUpdate::AnalizzaAggiornamenti() {
    const support::VqFileIni& ini = mobjServizi.gobjFileIni;
    const platform::FileSystem& fso = mobjFso;
    // The manifest is read once for the whole analysis.
    const support::LetturaIni manifesto =
        ini.Leggi(fso.BuildPath(mobjCartellaDownload->Path(), std::string(kPrefissoTemporaneo) + kNomeManifesto));
    // A missing entry reads as "", which PiuRecente never finds newer, so a package the manifest
    // does not list is not offered by version.
    auto Leggi = [&](const char* sezione, const std::string& chiave) {
        return manifesto.ReadIniString(sezione, chiave, "", 255);
    };

    support::VqRegistry registro(mobjServizi.Registro);
    const std::string chiave = "SOFTWARE\\" + mobjDistribuzione.NomeAzienda() + "\\" +
                               mobjServizi.gobjResDll.LoadDllString(kTestoTitolo);
    // Creating the key matters on a first run: it then opens empty, and each published version
    // reads as "".
    const bool chiaveAperta = registro.OpenKey(chiave) || registro.CreateKey(chiave);
    // A key that can be neither opened nor created reads as nothing published.
    auto Pubblicato = [&](const char* valore) { return chiaveAperta ? registro.GetStringValue(valore, "") : ""; };

    int32_t m = 0;
    // Cleared before the early returns, so that a refused or blocked manifest leaves no digests
    // from an earlier analysis.
    mcolDigestAttesi.clear();
    if (const std::string versione = Leggi("Ini", "Versione"); versione != kFormatoManifesto) {
        mobjErrore.ImpostaDettaglio(std::string(kNomeManifesto) + ": " +
                                    (versione.empty() ? "non ha [Ini] Versione"
                                                      : "[Ini] Versione è \"" + versione + "\"") +
                                    ", questo programma legge il formato " + kFormatoManifesto);
        mobjErrore.ImpostaCodice(Codici::kVersioneManifesto);
        return 0;
    }
    // The override is tested first: with mblnIgnoraBloccoUpdate set, Bloccato is not even read.
    if (!mblnIgnoraBloccoUpdate && manifesto.ReadIniBoolean("Ini", "Bloccato", false)) {
        mobjErrore.ImpostaDettaglio(std::string(kNomeManifesto) +
                                    ": [Ini] Bloccato ferma gli aggiornamenti (IgnoraBloccoUpdate li lascia passare)");
        mobjErrore.ImpostaCodice(Codici::kAggiornamentiBloccati);
        return 0;
    }

    if (mlngApplicazioniDaScaricare & kServer) {
        const std::string offerta = Leggi("Versione", "Vequor Server RN.zip");
        const std::string installata =
            VersioneProdottoInstallato(kNomeServer, mobjDistribuzione.CodiceUpgradeServer(), true);
        const std::string patch = Leggi("Versione", "VQRNPatch.zip");
        // With 0001 installed, 0002 offered and patch 0003, the result is 4 | 16 = 20. With patch
        // 0002 it is 4 alone, since the patch adds nothing to the package.
        if (PiuRecente(offerta, installata)) {
            m = Codici::kTrovatoServerMsi;
            if (!patch.empty() && PiuRecente(patch, offerta)) m |= Codici::kTrovataServerPatch;
        } else if (!patch.empty() && PiuRecente(patch, installata)) {
            // The installed version is already at or past the package, so the patch is measured
            // against the installation instead. The result is 16, or 20 when the package has to
            // come along.
            m = Codici::kTrovataServerPatch;
            // Without the package it was installed from, the patch alone cannot be applied.
            if (!SorgenteInstallazioneDisponibile(kNomeServer, mobjDistribuzione.CodiceUpgradeServer())) {
                m |= Codici::kTrovatoServerMsi;
            }
        }
    }

    if ((mlngApplicazioniDaScaricare & kFormati) && !mstrSiglaCliente.empty()) {
        const std::string offerta = Leggi("VQRNFormati", mstrSiglaCliente);
        // When a new server package is coming, the customer's formats are measured against the
        // "Setup" ones of that package, not against what is published now. An equal version is
        // taken here; in the other branch it is not.
        if (m & Codici::kTrovatoServerMsi) {
            if (offerta >= Leggi("VQRNFormati", "Setup")) m |= Codici::kTrovatiFormati;
        } else if (!offerta.empty() && PiuRecente(offerta, Pubblicato("FormatiPubblicazione"))) {
            m |= Codici::kTrovatiFormati;
        }
    }

    if (mlngApplicazioniDaScaricare & kClient) {
        const std::string offerta = Leggi("Versione", "Vequor Client RN.zip");
        // When the server is handled too, the reference is the client package in the publication
        // folder; otherwise it is the client installed on this machine. The same manifest can
        // therefore give different client bits on the two kinds of machine.
        const std::string installata =
            (mlngApplicazioniDaScaricare & kServer)
                ? VersionePacchettoMsi(fso.BuildPath(mstrPercorsoPubblicazioneAggiornamenti, "Vequor Client RN.msi"), true)
                : VersioneProdottoInstallato(kNomeClient, mobjDistribuzione.CodiceUpgradeClient(), true);
        const std::string patch = Leggi("Versione", "VHRNPatch.zip");
        if (PiuRecente(offerta, installata)) {
            m |= Codici::kTrovatoClientMsi;
            if (!patch.empty() && PiuRecente(patch, offerta)) m |= Codici::kTrovataClientPatch;
        } else if (!patch.empty() && PiuRecente(patch, installata)) {
            m |= Codici::kTrovataClientPatch;
        }
    }

    if (mlngApplicazioniDaScaricare & kFirme) {
        const std::string offerta = Leggi("VQRNFirme", "VQRNFirme.zip");
        // The signatures have no installed product to ask, so their reference is the version
        // recorded in the registry key.
        if (!offerta.empty() && PiuRecente(offerta, Pubblicato("FirmePubblicazione"))) m |= Codici::kTrovateFirme;
    }

    // The module only accompanies other packages: a newer one alone leaves the result 0. With
    // signatures found, 64 becomes 65 if the local archive is missing or older.
    if (m != 0) {
        const std::string offerta = Leggi("Versione", "VQRNUpdate.zip");
        const std::string modulo = fso.BuildPath(mobjCartellaCorrente->Path(), "VQRNUpdate.zip");
        if (!fso.FileExists(modulo) || PiuRecente(offerta, VersioneFile(modulo))) m |= Codici::kTrovatoModulo;
    }
    // Nothing is fetched whose check could not be made.
    if (!LeggiDigestAttesi(manifesto, m)) {
        // LeggiDigestAttesi has already set the detail, so only the code is added. One bad digest
        // drops the whole set, not just its package.
        mobjErrore.ImpostaCodice(Codici::kVersioneManifesto);
        return 0;
    }
    return m;
}

// Returns "" when there is nothing to explain. The condition repeats those of the two blocks in
// AnalizzaAggiornamenti that call Pubblicato, so a change there belongs here too.
std::string VqSrvWebUpdate::SpiegaRegistroMancante() const {
    const bool letto = (mlngApplicazioniDaScaricare & kFirme) ||
                       ((mlngApplicazioniDaScaricare & kFormati) && !mstrSiglaCliente.empty());
    const std::string& file = mobjDistribuzione.FileRegistro();
    if (!letto || mobjFso.FileExists(file)) return {};
    return "manca il file del registro " + file + " (FileRegistro di " + support::ImpostazioniDistribuzione::kNomeFile +
           "): nessuna versione dei formati e delle firme risulta pubblicata; un aggiornamento le scarica.";
}

// Leaves the four versions either all read from one published manifest or all empty, never a mix
// of old and new.
void VqSrvWebUpdate::LeggiVersioniPubblicate() {
    auto Svuota = [this] {
        mstrVersioneAggiornamentoVqRnMsi.clear();
        mstrVersioneAggiornamentoVqRnMsp.clear();
        mstrVersioneAggiornamentoVhRnMsi.clear();
        mstrVersioneAggiornamentoVhRnMsp.clear();
    };
    try {
        const platform::FileSystem& fso = mobjFso;
        if (mstrPercorsoPubblicazioneAggiornamenti.empty()) return Svuota();
        // A configured folder that is not there is an error, unlike an unset path or a folder
        // without a manifest, which just mean that nothing is published yet.
        if (!fso.FolderExists(mstrPercorsoPubblicazioneAggiornamenti)) {
            Svuota();
            mobjErrore.ImpostaDettaglio(mstrPercorsoPubblicazioneAggiornamenti + ": " +
                                        platform::FolderProblem(mstrPercorsoPubblicazioneAggiornamenti));
            return mobjErrore.ImpostaCodice(Codici::kErrorePubblicazione);
        }
        const std::string manifesto = fso.BuildPath(mstrPercorsoPubblicazioneAggiornamenti, kNomeManifesto);
        if (!fso.FileExists(manifesto)) return Svuota();
        const support::LetturaIni pubblicato = mobjServizi.gobjFileIni.Leggi(manifesto);
        mstrVersioneAggiornamentoVqRnMsi = pubblicato.ReadIniString("Versione", "Vequor Server RN.zip", "", 255);
        mstrVersioneAggiornamentoVqRnMsp = pubblicato.ReadIniString("Versione", "VQRNPatch.zip", "", 255);
        mstrVersioneAggiornamentoVhRnMsi = pubblicato.ReadIniString("Versione", "Vequor Client RN.zip", "", 255);
        mstrVersioneAggiornamentoVhRnMsp = pubblicato.ReadIniString("Versione", "VHRNPatch.zip", "", 255);
    } catch (const std::exception& errore) {
        // A read that throws halfway would otherwise leave some fields new and others stale.
        Svuota();
        mobjErrore.ImpostaDettaglio("versioni pubblicate in " + mstrPercorsoPubblicazioneAggiornamenti +
                                    " non leggibili: " + errore.what());
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
    }
}

}  // namespace engine
