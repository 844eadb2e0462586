#pragma once

#include <string>
#include <utility>
#include <vector>

/// The update site's side of a signed update set: the folder that holds VQRNUpdate.cfg and the
/// archives beside it, the [Sha256] section that names each archive's digest, and the detached
/// signature VQRNUpdate.cfg.sig over the manifest's exact bytes.
namespace firma {

/// Archive name and SHA-256 in lowercase hexadecimal, sorted by name.
using Digest = std::vector<std::pair<std::string, std::string>>;

/// `manifesto` with its [Sha256] section replaced by `digest`, where the section stood (at
/// the end when it had none); every other byte is kept, and the new lines end as the file's
/// first line does (CR LF or LF). No section is written for an empty `digest`. Rewriting the
/// result with the same `digest` gives it back unchanged.
std::string ConDigest(const std::string& manifesto, const Digest& digest);
/// The entries of the [Sha256] sections of `manifesto`, as written (values unchecked).
Digest VociDigest(const std::string& manifesto);

/// The digest of every archive (a regular file whose name ends in ".zip", of any case) directly
/// in `cartella`. Throws std::runtime_error for a name no INI key can hold, std::system_error
/// for a file that cannot be read.
Digest DigestArchivi(const std::string& cartella);

/// Fills the manifest's [Sha256] section from the archives, then writes the signature made
/// with the PEM private key `chiavePrivata`; each file is replaced atomically. Throws
/// std::runtime_error or std::system_error naming what failed.
void FirmaInsieme(const std::string& cartella, const std::string& chiavePrivata);

/// What is wrong with the set in `cartella` under the raw public keys `chiavi`, one line each:
/// a missing or bad signature, an entry that is no digest, an archive missing, altered or
/// without entry. Empty when the set is good.
std::vector<std::string> ProblemiInsieme(const std::string& cartella, const std::vector<std::string>& chiavi);

}  // namespace firma
