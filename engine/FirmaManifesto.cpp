/*
 * Checks a detached signature against several public keys and answers with a printable reason, or
 * with an empty string when one key verifies it.
 */
#include "engine/FirmaManifesto.h"

#include "engine/Pacchetti.h"
#include "platform/Ed25519.h"

namespace engine::FirmaManifesto {

std::string Problema(const std::vector<std::string>& chiavi, std::string_view manifesto, std::string_view firma) {
    if (firma.size() != platform::Ed25519::kSignatureSize) {
        return std::string(kNomeFirma) + " ha " + std::to_string(firma.size()) + " byte invece dei " +
               std::to_string(platform::Ed25519::kSignatureSize) + " di una firma Ed25519";
    }
    // One matching key is enough, so old and new keys can be listed together. An empty list
    // verifies nothing and yields a problem.
    for (const std::string& chiave : chiavi) {
        if (platform::Ed25519::Verify(chiave, manifesto, firma)) return {};
    }
    return std::string(kNomeFirma) + " non è una firma di " + kNomeManifesto + " fatta con " +
           (chiavi.size() == 1 ? "la chiave" : "alcuna delle " + std::to_string(chiavi.size()) + " chiavi") +
           " di ChiavePubblica";
}

}  // namespace engine::FirmaManifesto
