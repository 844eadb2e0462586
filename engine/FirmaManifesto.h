#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The detached signature of the update manifest: 64 raw bytes of Ed25519 over the manifest's
/// exact bytes, published beside it as VQRNUpdate.cfg.sig.
namespace engine::FirmaManifesto {

/// One line that says why `firma` does not make `manifesto` trustworthy under any of `chiavi`
/// (raw 32-byte public keys): a wrong size, or no key that verifies it. Empty when one does.
std::string Problema(const std::vector<std::string>& chiavi, std::string_view manifesto, std::string_view firma);

}  // namespace engine::FirmaManifesto
