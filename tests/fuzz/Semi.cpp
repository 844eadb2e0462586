// Writes the seed corpora of the fuzz targets, one folder per target under the folder given,
// from the test fixtures and the program's own formats, so that no corpus is kept in the tree.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Fuzz.h"
#include "fixtures/InsiemeAggiornamento.h"
#include "fixtures/PeImage.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/ZipBuilder.h"
#include "platform/Base64.h"
#include "platform/Ed25519.h"
#include "platform/RegistryStore.h"
#include "platform/RegistryText.h"
#include "support/CifraturaIni.h"

// The GNU linker defines these two symbols at the edges of the vqres section, because the
// section's name is a valid C identifier. Only their addresses mean anything: the difference
// between them is the size of the resources linked into this program.
extern "C" const unsigned char __start_vqres[];
extern "C" const unsigned char __stop_vqres[];

namespace {

namespace fs = std::filesystem;
using Semi = std::vector<std::string>;
using fuzz::Unisci;
using fixtures::ZipBuilder;

// One text with the cases an INI reader must settle: blanks around "=", values in double and in
// single quotes, a line with no "=", and a section repeated in another case with a key already
// given.
const std::string kConfigurazione =
    "; configurazione di prova\r\n[Percorsi]\r\nPercorsoLavoro = /var/lib/vequor\r\n"
    "PercorsoLog=\"/var/log/vequor rn\"\r\n\r\n[Server web update]\r\nSiglaAggiornamenti=CL\r\n"
    "UrlUpdate='http://aggiornamenti.vequor.example/vqrn'\r\nProxyPorta=3128\r\nvoce senza uguale\r\n"
    "[percorsi]\r\nPercorsoLavoro=/altrove\r\n";

// Fields are file, section, key and value. The fourth seed stops at the key, so it holds two NULs,
// and the target takes fewer than three as a deletion; its names differ in case from the file's.
// The third should read back without its outer blanks and quotes.
Semi Ini() {
    return {Unisci({kConfigurazione, "Percorsi", "PercorsoLavoro", "/srv/vequor"}),
            Unisci({kConfigurazione, "Server web update", "HttpUtente", "vqrnupdate"}),
            Unisci({kConfigurazione, "Nuova", "Chiave", "  \"tra virgolette\"  "}),
            Unisci({kConfigurazione, "server WEB update", "proxyporta"}),
            Unisci({fixtures::kManifestoCompleto, "Versione", "VQRNPatch.zip", "0002.0001.0000.0021"})};
}

// The type's four bytes as they lie in memory, which the target copies back with memcpy. They may
// hold NULs, so they belong in the last field, the one that Campi does not split.
std::string Tipo(uint32_t tipo) { return std::string(reinterpret_cast<const char*>(&tipo), 4); }

Semi Hive() {
    namespace RT = platform::RegistryText;
    using RS = platform::RegistryStore;
    auto hive = *RT::Hive::Parse("");
    const RT::KeyPath chiave = RT::SplitKeyPath("SOFTWARE\\Vequor\\Vequor Server RN Web Update");
    // Data with NULs needs its length spelled out, or the string would end at the first one. Here
    // 19 characters and the terminator make 20; in the list below, "uno", "due", their two NULs
    // and the closing one make 9.
    hive.Set(chiave, {"FormatiPubblicazione", RS::kRegSz, std::string("0003.0000.0000.0000\0", 20)});
    hive.Set(chiave, {"Contatore", RS::kRegDword, std::string("\x2a\0\0\0", 4)});
    hive.Set(chiave, {"", RS::kRegExpandSz, std::string("%ProgramFiles%\\Vequor\0", 22)});
    hive.Set(RT::SplitKeyPath("SOFTWARE\\Vequor"), {"Elenco", RS::kRegMultiSz, std::string("uno\0due\0\0", 9)});
    hive.Set(RT::SplitKeyPath("SOFTWARE\\Dati"), {"Byte", RS::kRegBinary, std::string(100, '\x7f')});
    const std::string testo = hive.Text() + "; commento\n[HKEY_CURRENT_USER\\Altro]\n\"x\"=dword:1\n";
    // In turn: a new value in a key that exists, an existing value reached through names in
    // another case, and a hand-written hive whose hex data continues on a second line, given a
    // multi-string with no terminator.
    return {Unisci({testo, "SOFTWARE\\Vequor", "Nome", Tipo(RS::kRegSz) + std::string("Vequor RN\0", 10)}),
            Unisci({testo, "SOFTWARE\\VEQUOR\\vequor server rn web update", "contatore",
                    Tipo(RS::kRegDword) + std::string("\x07\0\0\0", 4)}),
            Unisci({"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex(7):61,00,\\\r\n  00,00\r\n",
                    "A\\B", "", Tipo(RS::kRegMultiSz) + "a"})};
}

Semi Manifesti() {
    const std::string completo = fixtures::kManifestoCompleto;
    // The manifest is the whole input, with no NUL-separated fields. The second has one digest of
    // 64 hex digits, the length of a SHA-256, and one of only four.
    return {completo, completo + "[Sha256]\r\nVQRNUpdate.zip=" + std::string(64, '0') + "\r\nVQRNPatch.zip=12ab\r\n", "[Ini]\r\nVersione=0002.0000.0000.0000\r\nBloccato=1\r\n",
            "[Ini]\r\nVersione=0002.0000.0000.0001\r\n[Versione]\r\nVQRNUpdate.zip=0001.0000.0000.0007\r\n",
            "[Ini]\r\nVersione=0002.0000.0000.0000\r\n[Versione]\r\nVQRNPatch.zip=0002.0001.0000.0020\r\n"
            "[VQRNFirme]\r\nVQRNFirme.zip=0001.0000.0000.0002\r\n",
            ""};
}

std::string Archivio(const ZipBuilder& zip) {
    const fixtures::TempDir dir;
    zip.Write(dir.Path() / "a.zip");
    return fixtures::ReadFile(dir.Path() / "a.zip");
}

Semi Zip() {
    // Besides ordinary files and folders, the archives hold names that climb out with "..", start
    // at the root or at a drive letter, or use backslashes, and a symbolic link.
    return {Archivio(ZipBuilder().File("VQRNUpdate.exe", fixtures::BuildPeImage(1, 0, 0, 6).Bytes)),
            Archivio(ZipBuilder().Folder("Setup").File("Setup/Vequor Server RN.msi", "server msi").File("leggimi.txt",
                                                                                                      std::string(3000, 'a'))),
            Archivio(ZipBuilder().File("sola lettura.txt", "x", 0444).File("dos.txt", "y").Attributes(0, 0x21).Stored()),
            Archivio(ZipBuilder().File("../fuori.txt", "x").File("/assoluto.txt", "x").File("C:\\disco.txt", "x")),
            Archivio(ZipBuilder().Symlink("link", "../fuori").File("collegamento/dentro.txt", "x").File("a\\b\\c.txt", "x"))};
}

Semi Pe() {
    // 65535 is the largest value of a 16-bit version word, so it shows whether a neighbouring word
    // is disturbed when two are packed into 32 bits. The image without a version takes the path
    // where the target has nothing to compare.
    return {fixtures::BuildPeImage(1, 0, 0, 6).Bytes, fixtures::BuildPeImage(2, 1, 15, 65535, fixtures::PeFormat::Pe32).Bytes,
            fixtures::BuildPeImageWithoutVersion().Bytes};
}

Semi Risorse() {
    return {std::string(reinterpret_cast<const char*>(__start_vqres), static_cast<size_t>(__stop_vqres - __start_vqres)),
            fixtures::BuildPeImage(1, 0, 0, 6).Bytes};
}

std::string Cifrato(int16_t seme, const std::string& chiave, const std::string& valore) {
    // Layout: two bytes of -1 - seme, one byte of key length, the key, the value. For -7931 the
    // number is 7930, 0x1EFA, stored as FA 1E; subtracting it from -1 gives -7931 again. The
    // length has a single byte, so a key must not pass 255 characters; the one in braces below has
    // 38.
    uint16_t bit = static_cast<uint16_t>(-1 - seme);
    return std::string(reinterpret_cast<const char*>(&bit), 2) + static_cast<char>(chiave.size()) + chiave + valore;
}

Semi Cifratura() {
    const std::string chiave = "{3B1F8A2C-6D4E-4F70-9A1B-2C3D4E5F6A7B}";
    // The first two values are plain, the second with a NUL, a line break and bytes above 0x7F.
    // The third has already been through DoXor and Stretch, with the same key and seed that its
    // header carries.
    return {Cifrato(-7931, chiave, "Segreta.1"), Cifrato(-1, "k", std::string("\0\r\n\xe9\xff", 5)),
            Cifrato(-7931, chiave, support::CifraturaIni::Stretch(support::CifraturaIni::DoXor("Segreta.1", chiave, -7931)))};
}

Semi Risposte() {
    using fixtures::ScriptedServer;
    // The replies differ in how the body ends: a Content-Length, chunks (5 counts "[Ini]", 0
    // closes), or the closing of the connection. The gzip one announces an encoding that its three
    // bytes do not have.
    return {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n[Ini]\r\nA=1\r\n",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[Ini]\r\n0\r\n\r\n",
            "HTTP/1.0 200 OK\r\n\r\nfino alla chiusura",
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"vqrn\"\r\nContent-Length: 0\r\n\r\n",
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"vqrn\", nonce=\"abc\", qop=\"auth\"\r\n"
            "Content-Length: 0\r\n\r\n",
            "HTTP/1.1 302 Found\r\nLocation: /altrove\r\nContent-Length: 0\r\n\r\n",
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
            ScriptedServer::PartialBody(200, 100),
            ScriptedServer::ProxyAuthenticationRequired().bytes};
}

Semi Url() {
    const std::string base = "http://127.0.0.1:1/vqrn";
    // In the second line's first seed "/", "?", "#" and "%" would change the URL's meaning if left
    // bare, so "%20" has to travel as "%2520". The last base already ends in a slash, and the
    // target still expects another after it.
    return {Unisci({base, "Vequor Server RN.zip"}), Unisci({base, "CLVQRNFormati.zip"}),
            Unisci({"https://aggiornamenti.vequor.example", "a/b?c#d%20e è"}), Unisci({base + "/", "VQRNUpdate.cfg"})};
}

Semi Registro() {
    // In the first seed the secret is also the URL's password, and its capital S lets the target
    // search for it. "pw" has only letters of the log's own words, so there only the credentials
    // are searched for; its line break would add a line to the six expected.
    return {Unisci({"Segreta.1", "http", "vqrnupdate", "Segreta.1", "127.0.0.1:8080", "Trasferimento di ", " fallito"}),
            Unisci({"pw", "https", "utente", "p:w%40", "[::1]", "errore\r\nriga falsa", std::string(2100, 'x')})};
}

Semi Opzioni() {
    // Empty input stands for no arguments at all, while the "" after "--proxy" is a real empty
    // argument, meaning no proxy. Port 99999 is above 65535 and has to end in a usage error.
    return {"", Unisci({"--config", "/etc/vequor/VqRnConfigurazione.ini", "--solo-formati"}),
            Unisci({"--proxy=[::1]:3128", "--proxy-utente", "utente", "--http-utente=vqrnupdate", "--json"}),
            Unisci({"--proxy", "", "--password-da-stdin", "--silenzioso", "-h"}), Unisci({"--proxy=host:99999"})};
}

// A manifest signed with a key made for the seeds, that key alone and in a list of two, and a
// signature of the wrong size.
Semi Firme() {
    const std::string pem = platform::Ed25519::GeneratePrivateKeyPem();
    const std::string chiave = platform::Base64::Encode(platform::Ed25519::PublicKeyOf(pem));
    const std::string manifesto =
        std::string(fixtures::kManifestoCompleto) + "[Sha256]\r\nVQRNPatch.zip=" + std::string(64, 'c') + "\r\n";
    // The signature covers the manifest's exact bytes, so the text must be complete before this
    // call and go into the seeds unchanged. It is the last field because that one may hold any
    // byte, NUL included.
    const std::string firma = platform::Ed25519::Sign(pem, manifesto);
    // Eight base64 characters give at most 6 bytes, so the first entry of the list cannot be a
    // 32-byte key and the good one comes second.
    return {Unisci({chiave, manifesto, firma}), Unisci({"bm8ta2V5, " + chiave, manifesto, firma}),
            Unisci({chiave + " " + chiave, "[Sha256]\nA.zip=1\n[Ini]\nV=1", "abc"}), Unisci({"", "", ""})};
}

// Raw deflate streams, which Deflate64 reads alike while no match is 258 long: dynamic and
// fixed codes, a stored block.
Semi Deflate() {
    Semi semi = {""};
    const std::string testo = std::string(kConfigurazione) + kConfigurazione + "aggiornamento del server";
    for (const int strategia : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        z_stream flusso{};
        // Negative window bits ask zlib for a bare deflate stream, with no header or checksum
        // around it.
        deflateInit2(&flusso, 9, Z_DEFLATED, -MAX_WBITS, 8, strategia);
        // Sized for the worst case, so that one call with Z_FINISH completes the stream; the bound
        // depends on the settings, hence after deflateInit2. The unused tail is cut off below, or
        // it would follow the stream as zero bytes.
        std::string uscita(deflateBound(&flusso, testo.size()), '\0');
        flusso.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(testo.data()));
        flusso.avail_in = static_cast<uInt>(testo.size());
        flusso.next_out = reinterpret_cast<Bytef*>(uscita.data());
        flusso.avail_out = static_cast<uInt>(uscita.size());
        deflate(&flusso, Z_FINISH);
        uscita.resize(flusso.total_out);
        deflateEnd(&flusso);
        semi.push_back(uscita);
    }
    // A final stored block: 01, the length 5 as 05 00, its complement FA FF, then the text. The
    // literal is split because the "c" of "ciao!" is a hex digit and would be read as part of the
    // \xff escape.
    semi.push_back(std::string("\x01\x05\x00\xfa\xff" "ciao!", 10));
    return semi;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: " << argv[0] << " CARTELLA\n";
        return 2;
    }
    // Each name becomes the folder of that target's corpus. Every seed is built here, before the
    // first file is written.
    const std::vector<std::pair<const char*, Semi>> corpora = {
        {"PrivateProfile_fuzz", Ini()},        {"RegistryText_fuzz", Hive()},
        {"AnalisiAggiornamenti_fuzz", Manifesti()}, {"UnzipComponent_fuzz", Zip()},
        {"PeVersion_fuzz", Pe()},              {"ResourceFile_fuzz", Risorse()},
        {"CifraturaIni_fuzz", Cifratura()},    {"WebClient_fuzz", Risposte()},
        {"FileUrl_fuzz", Url()},               {"RegistroEsecuzione_fuzz", Registro()},
        {"Opzioni_fuzz", Opzioni()},           {"InsiemeFirmato_fuzz", Firme()},
        {"Deflate64_fuzz", Deflate()},
    };
    for (const auto& [target, semi] : corpora) {
        const fs::path cartella = fs::path(argv[1]) / target;
        // Files are numbered by position and nothing is deleted, so a shorter list leaves the
        // higher numbers of an earlier run in the folder.
        for (size_t i = 0; i < semi.size(); ++i) fixtures::WriteFile(cartella / ("seme-" + std::to_string(i)), semi[i]);
    }
    return 0;
}
