// The texts of a signed update set: the deployment's ChiavePubblica, a manifest and its
// signature as a server sends them, and the signing tool's rewrite of the [Sha256] section.
// Beyond not crashing: every key read is 32 bytes; a signature passes only if one of the keys
// verifies it; the tool's rewrite leaves exactly the digests it was given, and a second
// rewrite changes nothing.
// Input: ChiavePubblica, the manifest and the signature, NUL-separated.

#include <filesystem>
#include <string>
#include <vector>

#include "Fuzz.h"
#include "engine/FirmaManifesto.h"
#include "fixtures/TempDir.h"
#include "platform/Ansi.h"
#include "platform/Ed25519.h"
#include "platform/VqErrore.h"
#include "support/Distribuzione.h"
#include "tools/InsiemeFirmato.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> campi = fuzz::Campi(data, size, 3);
    const std::string& manifesto = campi[1];
    const std::string& firma = campi[2];

    static const fixtures::TempDir dir;
    static const std::string titolo = platform::TitoloApplicazione();
    const std::string file = dir.File("VqRnDistribuzione.ini");
    fixtures::WriteFile(file, "[Distribuzione]\r\nChiavePubblica=" + campi[0] + "\r\n");
    const support::ImpostazioniDistribuzione impostazioni(file, dir.Path().string());
    platform::ImpostaTitoloApplicazione(titolo);
    platform::Ansi::SetCodePage("WINDOWS-1252");
    for (const std::string& chiave : impostazioni.ChiaviPubbliche()) {
        fuzz::Verifica(chiave.size() == platform::Ed25519::kPublicKeySize, "every key read is 32 bytes");
    }

    const std::vector<std::string>& chiavi = impostazioni.ChiaviPubbliche();
    if (engine::FirmaManifesto::Problema(chiavi, manifesto, firma).empty()) {
        bool verificata = false;
        for (const std::string& chiave : chiavi) verificata = verificata || platform::Ed25519::Verify(chiave, manifesto, firma);
        fuzz::Verifica(verificata, "a signature passes only when a key verifies it");
    }

    const firma::Digest digest = {{"VQRNPatch.zip", std::string(64, 'a')}, {"Vequor Server RN.zip", std::string(64, 'b')}};
    const std::string riscritto = firma::ConDigest(manifesto, digest);
    fuzz::Verifica(firma::VociDigest(riscritto) == digest, "the rewrite leaves exactly the digests given");
    fuzz::Verifica(firma::ConDigest(riscritto, digest) == riscritto, "a second rewrite changes nothing");
    return 0;
}
