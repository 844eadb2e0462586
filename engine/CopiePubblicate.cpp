// Packages that are here already: while the installation does not change, every run is offered
// the same set again, and the publication folder holds exactly its archives. A package is taken
// from its published copy when that copy has the manifest's digest, or, without one, when the
// server answers 304 to a condition on the version those very bytes came as; anything else is
// fetched as always. Either way the run goes through the same codes and events as a transfer.

#include <exception>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/KiloByte.h"
#include "engine/VqSrvWebUpdate.h"
#include "platform/AtomicFile.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"
#include "support/RegistroEsecuzione.h"

namespace engine {

namespace {

// In the update tree, not beside the copies: the publication folder holds the set and nothing
// else, and Nuovo only what the run unpacks.
constexpr const char* kFileValidatori = "ValidatoriHttp.txt";
constexpr int32_t kStatoNonModificato = 304;

int64_t Dimensione(const std::string& file) {
    std::error_code errore;
    const auto byte = std::filesystem::file_size(file, errore);
    return errore ? 0 : static_cast<int64_t>(byte);
}

// One line per archive: name, SHA-256, address, ETag, Last-Modified, between tabs.
bool Campo(const std::string& valore) { return valore.find_first_of("\t\r\n") == std::string::npos; }

// The address a record is of: never with the user and password an UrlUpdate may carry.
std::string Indirizzo(const std::string& url) { return support::RegistroEsecuzione::UrlSenzaCredenziali(url); }

}  // namespace

std::string VqSrvWebUpdate::FileValidatori() const {
    return mobjFso.BuildPath(mstrPercorsoAggiornamenti, kFileValidatori);
}

void VqSrvWebUpdate::LeggiValidatori() {
    mcolValidatori.clear();
    if (mstrPercorsoPubblicazioneAggiornamenti.empty() || !mobjFso.FileExists(FileValidatori())) return;
    std::string testo;
    try {
        testo = platform::ReadFileContents(FileValidatori());
    } catch (const std::exception&) {
        return;  // then every package is fetched, as without the file
    }
    std::istringstream righe(testo);
    for (std::string riga; std::getline(righe, riga);) {
        std::istringstream campi(riga);
        std::string nome;
        ValidatoreArchivio validatore;
        if (std::getline(campi, nome, '\t') && std::getline(campi, validatore.sha256, '\t') &&
            std::getline(campi, validatore.url, '\t') && std::getline(campi, validatore.etag, '\t') &&
            std::getline(campi, validatore.lastModified) && platform::Sha256::IsHexDigest(validatore.sha256)) {
            mcolValidatori[nome] = std::move(validatore);
        }
    }
}

void VqSrvWebUpdate::RegistraValidatore(const std::string& nome) {
    if (mstrPercorsoPubblicazioneAggiornamenti.empty()) return;
    ValidatoreArchivio validatore{mobjHttp->BodySha256(), Indirizzo(mobjHttp->Url()), mobjHttp->ETag(),
                                  mobjHttp->LastModified()};
    const bool utile = (!validatore.etag.empty() || !validatore.lastModified.empty()) && Campo(nome) &&
                       Campo(validatore.url) && Campo(validatore.etag) && Campo(validatore.lastModified);
    if (utile) {
        mcolValidatori[nome] = std::move(validatore);
    } else if (mcolValidatori.erase(nome) == 0) {
        return;
    }
    std::string testo;
    for (const auto& [archivio, v] : mcolValidatori) {
        testo += archivio + '\t' + v.sha256 + '\t' + v.url + '\t' + v.etag + '\t' + v.lastModified + '\n';
    }
    // A record that cannot be written costs the next run a transfer, nothing else.
    platform::AtomicFile file(FileValidatori(), 0644, platform::AtomicFile::Durability::Unsynced);
    if (file && file.Write(testo) == 0) file.Commit();
}

void VqSrvWebUpdate::AvviaPacchetto(const std::string& nome) {
    const platform::FileSystem& fso = mobjFso;
    mstrCopiaCondizionata.clear();
    const std::string url = platform::HttpTransfer::FileUrl(mstrUrlUpdate, nome);
    const std::string copia = mstrPercorsoPubblicazioneAggiornamenti.empty()
                                  ? std::string()
                                  : fso.BuildPath(mstrPercorsoPubblicazioneAggiornamenti, nome);
    const auto digest = mcolDigestAttesi.find(nome);
    const auto validatore = mcolValidatori.find(nome);
    const bool riconoscibile = digest != mcolDigestAttesi.end() ||
                               (validatore != mcolValidatori.end() && validatore->second.url == Indirizzo(url));
    if (copia.empty() || !riconoscibile || !fso.FileExists(copia)) {
        return AvviaTrasferimento(nome, FileTemporaneo(nome));
    }
    // Meanwhile the ticks report this package's address, as during its transfer.
    mstrFileRemoto = nome;
    mobjHttp->Url(url);
    mstrFileDestinazione = FileTemporaneo(nome);
    mlngTotaleKB = 0;
    mlngKBScaricati = 0;
    const std::string atteso = digest != mcolDigestAttesi.end() ? digest->second : std::string();
    // A GiB read for its digest must not freeze the window.
    mobjLavoro->Start([this, &fso, nome, copia, atteso, destinazione = mstrFileDestinazione](
                          const platform::WorkerThread::Job& lavoro) {
        std::string sha;
        int64_t byte = -1;  // taken, with its size; -1 when not
        try {
            sha = platform::Sha256::OfFile(copia);
            if (!atteso.empty() && sha == atteso) {
                fso.LinkOrCopyFile(copia, destinazione);
                byte = Dimensione(destinazione);
            }
        } catch (const std::exception&) {
            sha.clear();  // a copy that cannot be read vouches for nothing: fetched
        }
        lavoro.Post([this, nome, copia, atteso, sha, byte] {
            mobjLavoro->Stop();
            mblnCopiaInLettura = false;
            if (byte >= 0) return ConcludiDaCopia(byte);
            // Without a digest, the record must be of exactly these bytes for the server's 304
            // to speak of them; with one that the copy lacks, a 304 would bring the wrong bytes.
            const auto v = mcolValidatori.find(nome);
            if (atteso.empty() && !sha.empty() && v != mcolValidatori.end() && v->second.sha256 == sha) {
                mstrCopiaCondizionata = copia;
                mobjHttp->Condition(v->second.etag, v->second.lastModified);
            }
            AvviaTrasferimento(nome, FileTemporaneo(nome));
        });
    });
    mblnCopiaInLettura = true;  // its report comes on the loop, after this step
}

bool VqSrvWebUpdate::PrendiCopiaCondizionata() {
    const std::string copia = std::exchange(mstrCopiaCondizionata, {});
    if (copia.empty() || mobjHttp->StatusCode() != kStatoNonModificato) return false;
    mobjFso.LinkOrCopyFile(copia, mstrFileDestinazione);
    mlngTotaleKB = mlngKBScaricati = KB(Dimensione(mstrFileDestinazione));
    return true;
}

void VqSrvWebUpdate::ConcludiDaCopia(int64_t byte) {
    mlngTotaleKB = mlngKBScaricati = KB(byte);
    mobjWebUpdateEventi->GeneraAvanzamentoDownload(mlngTotaleKB, mlngKBScaricati, mobjHttp->Url());
    mobjAttivita.ImpostaCodice(mobjAttivita.Codice() + 1);
}

}  // namespace engine
