// Trust in what arrives: the manifest's signature before anything else is fetched, and each
// package's digest before it is unpacked.

#include <set>
#include <string>

#include "engine/Codici.h"
#include "engine/FirmaManifesto.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/Sha256.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "support/Distribuzione.h"
#include "support/VqFileIni.h"

namespace engine {

namespace {

// The archive names, in lower case, that a [Sha256] entry may name: the seven of this customer,
// and the formats package of every customer the manifest lists, which a site serving several
// signs side by side ("Setup" is the server package's formats, no customer).
std::set<std::string> ArchiviDelManifesto(const support::LetturaIni& manifesto, const std::string& sigla) {
    std::set<std::string> nomi;
    for (const Pacchetto& pacchetto : kPacchetti) {
        nomi.insert(platform::Text::LowerAscii(pacchetto.NomeArchivio(sigla)));
        if (!pacchetto.conSiglaCliente) continue;
        for (const std::string& cliente : manifesto.ReadIniKeyNames("VQRNFormati")) {
            if (platform::Text::LowerAscii(cliente) == "setup") continue;
            nomi.insert(platform::Text::LowerAscii(pacchetto.NomeArchivio(cliente)));
        }
    }
    return nomi;
}

}  // namespace

bool VqSrvWebUpdate::LeggiDigestAttesi(const support::LetturaIni& manifesto, int32_t pacchetti) {
    mcolDigestAttesi.clear();
    // A digest under a name that nothing fetches (a typo, a path) leaves its package unchecked.
    const std::set<std::string> archivi = ArchiviDelManifesto(manifesto, mstrSiglaCliente);
    for (const std::string& voce : manifesto.ReadIniKeyNames(kSezioneDigest)) {
        if (archivi.contains(platform::Text::LowerAscii(voce))) continue;
        mobjWebUpdateEventi->GeneraAvviso(std::string(kNomeManifesto) + ": [" + kSezioneDigest + "] " + voce +
                                          " non nomina alcun pacchetto: non controlla nulla");
    }
    for (const Pacchetto& pacchetto : kPacchetti) {
        if ((pacchetti & pacchetto.bit) == 0) continue;
        const std::string nome = pacchetto.NomeArchivio(mstrSiglaCliente);
        const std::string digest = manifesto.ReadIniString(kSezioneDigest, nome, "", 255);
        const std::string voce = std::string(kNomeManifesto) + ": [" + kSezioneDigest + "] " + nome;
        if (digest.empty()) {
            // A required signature vouches for the packages only through their digests.
            if (!mobjDistribuzione.FirmaObbligatoria()) continue;
            mobjErrore.ImpostaDettaglio(voce + " manca, e con FirmaObbligatoria=1 ogni pacchetto deve averla");
            return false;
        }
        if (!platform::Sha256::IsHexDigest(digest)) {
            mobjErrore.ImpostaDettaglio(voce + " = \"" + digest + "\" non è un SHA-256 di 64 cifre esadecimali");
            return false;
        }
        mcolDigestAttesi[nome] = platform::Text::LowerAscii(digest);
    }
    return true;
}

bool VqSrvWebUpdate::DigestCorrisponde(const std::string& nome, const std::string& calcolato) {
    const auto atteso = mcolDigestAttesi.find(nome);
    if (atteso == mcolDigestAttesi.end() || atteso->second == calcolato) return true;
    mobjErrore.ImpostaDettaglio(nome + ": SHA-256 " + (calcolato.empty() ? "non calcolato" : calcolato) +
                                ", ma " + kNomeManifesto + " indica " + atteso->second);
    return false;
}

int32_t VqSrvWebUpdate::VerificaFirmaManifesto(bool presente, int32_t codiceAssente) {
    const platform::FileSystem& fso = mobjFso;
    const std::string manifesto = FileTemporaneo(kNomeManifesto);
    const std::string firma = FileTemporaneo(kNomeFirma);
    // A manifest that is not trusted must not be read by anything after this step.
    auto Rifiuta = [&](const std::string& dettaglio, int32_t codice) {
        mobjErrore.ImpostaDettaglio(dettaglio);
        for (const std::string* file : {&manifesto, &firma}) {
            if (fso.FileExists(*file)) fso.DeleteFile(*file, true);
        }
        return codice;
    };
    const std::vector<std::string>& chiavi = mobjDistribuzione.ChiaviPubbliche();
    if (chiavi.empty()) {
        return Rifiuta(std::string("nessuna ChiavePubblica utilizzabile nelle impostazioni di distribuzione: "
                                   "la firma di ") + kNomeManifesto + " non si può verificare",
                       Codici::kVersioneManifesto);
    }
    if (!presente) {
        if (mobjDistribuzione.FirmaObbligatoria()) {
            return Rifiuta(std::string(kNomeFirma) + " manca e FirmaObbligatoria=1", codiceAssente);
        }
        mobjWebUpdateEventi->GeneraAvviso(std::string(kNomeFirma) + " manca: " + kNomeManifesto +
                                          " si usa senza firma perché FirmaObbligatoria=0");
        return Codici::kNessunErrore;
    }
    const std::string problema =
        FirmaManifesto::Problema(chiavi, platform::ReadFileContents(manifesto), platform::ReadFileContents(firma));
    return problema.empty() ? Codici::kNessunErrore : Rifiuta(problema, Codici::kVersioneManifesto);
}

}  // namespace engine
