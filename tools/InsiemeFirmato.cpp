/*
 * Fills, signs and checks an update set: a manifest, the zip archives beside it and a detached
 * signature. Signing hashes the archives, rewrites the digest section of the manifest in memory,
 * signs exactly those bytes and only then writes both files. Checking goes the other way, from the
 * signature over the bytes on disk to the entries and then to the archives. Both sides split the
 * manifest with the same line and section helpers, so what ConDigest writes is what VociDigest
 * reads back.
 */
#include "tools/InsiemeFirmato.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "engine/FirmaManifesto.h"
#include "engine/Pacchetti.h"
#include "platform/AtomicFile.h"
#include "platform/Ed25519.h"
#include "platform/Sha256.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace firma {

namespace {

namespace fs = std::filesystem;

// Trims line ends along with blanks, so callers can pass a raw line from Righe.
std::string Spoglia(std::string_view testo) { return std::string(platform::Text::Trim(testo, " \t\r\n")); }

/// The lines of `testo`, each with its own line end.
std::vector<std::string> Righe(const std::string& testo) {
    // Joined again, the pieces give `testo` byte for byte, which lets ConDigest copy foreign lines
    // unchanged. "a\nb" gives "a\n" and "b"; an empty text gives no line.
    std::vector<std::string> righe;
    for (size_t inizio = 0; inizio < testo.size();) {
        const size_t fine = testo.find('\n', inizio);
        const size_t dopo = fine == std::string::npos ? testo.size() : fine + 1;
        righe.push_back(testo.substr(inizio, dopo - inizio));
        inizio = dopo;
    }
    return righe;
}

/// The name of the section a line opens, or nothing for any other line.
std::optional<std::string> Sezione(const std::string& riga) {
    const std::string spoglia = Spoglia(riga);
    if (spoglia.size() < 2 || spoglia.front() != '[') return std::nullopt;
    const size_t chiusa = spoglia.find(']');
    if (chiusa == std::string::npos) return std::nullopt;
    // Text after the first "]" is ignored: " [ Sha256 ] x" gives "Sha256". "[]" gives an empty
    // name, which still ends the section before it.
    return Spoglia(spoglia.substr(1, chiusa - 1));
}

bool SezioneDigest(const std::string& nome) { return platform::Text::EqualsAsciiNoCase(nome, engine::kSezioneDigest); }

void Scrivi(const std::string& file, const std::string& contenuto, mode_t modo) {
    platform::AtomicFile nuovo(file, modo, platform::AtomicFile::Durability::Synced);
    // The first error wins, and Commit is reached only after a complete write, so a failure does
    // not put a partial file in place.
    int errore = nuovo ? nuovo.Write(contenuto) : nuovo.Error();
    if (errore == 0) errore = nuovo.Commit();
    if (errore != 0) throw std::system_error(errore, std::generic_category(), "cannot write " + file);
}

}  // namespace

std::string ConDigest(const std::string& manifesto, const Digest& digest) {
    const std::vector<std::string> righe = Righe(manifesto);
    // An unterminated first line that ends in CR becomes CR LF below: it counts as CR LF already,
    // or a second rewrite would choose otherwise.
    const std::string fineRiga = !righe.empty() && (righe.front().ends_with("\r\n") || righe.front().ends_with('\r'))
                                     ? "\r\n"
                                     : "\n";
    // Stays empty for an empty digest; an existing section is then dropped and nothing is added.
    std::string sezione;
    if (!digest.empty()) {
        sezione = std::string("[") + engine::kSezioneDigest + "]" + fineRiga;
        for (const auto& [nome, valore] : digest) sezione += nome + "=" + valore + fineRiga;
    }
    std::string risultato;
    bool dentro = false, scritta = false;
    for (const std::string& riga : righe) {
        if (const std::optional<std::string> nome = Sezione(riga)) {
            dentro = SezioneDigest(*nome);
            // The new section goes where the first old one stood. Any further section of the same
            // name is dropped without a replacement, and so are comments and blank lines inside
            // them, up to the next header.
            if (dentro && !scritta) {
                risultato += sezione;
                scritta = true;
            }
        }
        if (!dentro) risultato += riga;
    }
    // Reached without a section in the manifest: the new one goes at the end.
    if (!scritta && !sezione.empty()) {
        // The last line is ended first; a CR there is half of its CR LF already.
        if (!risultato.empty() && risultato.back() != '\n') risultato += risultato.back() == '\r' ? "\n" : fineRiga;
        risultato += sezione;
    }
    return risultato;
}

Digest VociDigest(const std::string& manifesto) {
    Digest voci;
    bool dentro = false;
    for (const std::string& riga : Righe(manifesto)) {
        if (const std::optional<std::string> nome = Sezione(riga)) {
            dentro = SezioneDigest(*nome);
            continue;
        }
        const size_t uguale = riga.find('=');
        // Outside the section, without "=" or starting with ";", a line is no entry. The others
        // split at the first "=": "a.zip = 12=3" gives "a.zip" and "12=3". Repeated names are all
        // kept, in file order.
        if (!dentro || uguale == std::string::npos || Spoglia(riga).starts_with(';')) continue;
        voci.emplace_back(Spoglia(riga.substr(0, uguale)), Spoglia(riga.substr(uguale + 1)));
    }
    return voci;
}

Digest DigestArchivi(const std::string& cartella) {
    Digest digest;
    for (const fs::directory_entry& voce : fs::directory_iterator(cartella)) {
        const std::string nome = voce.path().filename().string();
        // Lowercase serves the comparison only; the entry keeps the name as it is on disk.
        if (!voce.is_regular_file() || !platform::Text::LowerAscii(nome).ends_with(".zip")) continue;
        // An INI key ends at "=", is trimmed, and is read without case.
        if (nome.find_first_of("=\r\n[];") != std::string::npos || nome != Spoglia(nome)) {
            // Such a name would not read back as itself: "a=b.zip" would come out of VociDigest as
            // the key "a". Refusing it stops the signing before anything is written.
            throw std::runtime_error("\"" + nome + "\" cannot be named in the [Sha256] section");
        }
        digest.emplace_back(nome, platform::Sha256::OfFile(voce.path().string()));
    }
    // Directory order is unspecified; sorting gives the same manifest bytes for the same archives.
    std::sort(digest.begin(), digest.end());
    return digest;
}

void FirmaInsieme(const std::string& cartella, const std::string& chiavePrivata) {
    // Read first, so an unreadable key ends the call before the archives are hashed.
    const std::string pem = platform::ReadFileContents(chiavePrivata);
    const std::string file = (fs::path(cartella) / engine::kNomeManifesto).string();
    const std::string manifesto = ConDigest(platform::ReadFileContents(file), DigestArchivi(cartella));
    // Signed before anything is written, so a wrong key leaves the set as it was.
    const std::string firma = platform::Ed25519::Sign(pem, manifesto);
    // The very string that was signed; altering it after Sign would invalidate the signature.
    Scrivi(file, manifesto, 0644);
    Scrivi((fs::path(cartella) / engine::kNomeFirma).string(), firma, 0644);
}

std::vector<std::string> ProblemiInsieme(const std::string& cartella, const std::vector<std::string>& chiavi) {
    std::vector<std::string> problemi;
    const fs::path base(cartella);
    std::string manifesto;
    try {
        manifesto = platform::ReadFileContents((base / engine::kNomeManifesto).string());
    } catch (const std::system_error& errore) {
        // Without a manifest there is nothing to compare, so this is the only problem reported.
        return {errore.what()};
    }
    // Passing an error code makes is_regular_file answer false on an error instead of throwing.
    std::error_code assente;
    if (!fs::is_regular_file(base / engine::kNomeFirma, assente)) {
        problemi.push_back(std::string(engine::kNomeFirma) + " manca");
    } else if (std::string problema = engine::FirmaManifesto::Problema(
                   chiavi, manifesto, platform::ReadFileContents((base / engine::kNomeFirma).string()));
               !problema.empty()) {
        // A bad signature does not end the check: the entries and archives are still examined, so
        // one run names everything.
        problemi.push_back(problema);
    }

    // `attesi` holds entries that can be compared, `nominati` every name seen. An archive with a
    // malformed digest is thus reported once, and not again as having no entry.
    std::map<std::string, std::string> attesi;
    std::set<std::string> nominati;
    for (const auto& [nome, valore] : VociDigest(manifesto)) {
        nominati.insert(nome);
        const std::string voce = std::string("[") + engine::kSezioneDigest + "] " + nome;
        if (!platform::Sha256::IsHexDigest(valore)) {
            problemi.push_back(voce + " = \"" + valore + "\" non è un SHA-256 di 64 cifre esadecimali");
        } else if (!fs::is_regular_file(base / nome, assente)) {
            problemi.push_back(voce + ": l'archivio manca");
        } else {
            // Lowercased because computed digests are lowercase. emplace keeps the first value
            // when a name occurs twice.
            attesi.emplace(nome, platform::Text::LowerAscii(valore));
        }
    }
    for (const auto& [nome, calcolato] : DigestArchivi(cartella)) {
        const auto atteso = attesi.find(nome);
        if (atteso == attesi.end()) {
            if (!nominati.contains(nome)) problemi.push_back(nome + " non ha una voce in [" + engine::kSezioneDigest + "]");
        } else if (atteso->second != calcolato) {
            problemi.push_back(nome + ": SHA-256 " + calcolato + ", ma " + engine::kNomeManifesto + " indica " +
                               atteso->second);
        }
    }
    return problemi;
}

}  // namespace firma
