#include "support/RegistroEsecuzione.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace support {

namespace {

// The activities during which an HTTP transfer runs.
bool CodiceTrasferimento(int32_t codice) {
    return codice == 2 || codice == 4 || (codice >= 8 && codice <= 20 && codice % 2 == 0);
}
// A server's status text is its own; a runaway one must not fill the log.
constexpr size_t kLunghezzaMassimaTesto = 2000;
constexpr int kTentativiScrittura = 3;

std::string MarcaTemporale(std::chrono::system_clock::time_point istante) {
    const std::time_t secondi = std::chrono::system_clock::to_time_t(istante);
    const auto millisecondi =
        std::chrono::duration_cast<std::chrono::milliseconds>(istante.time_since_epoch()).count() % 1000;
    std::tm locale{};
    ::localtime_r(&secondi, &locale);
    char data[32];
    std::strftime(data, sizeof data, "%Y-%m-%dT%H:%M:%S", &locale);
    const long scarto = locale.tm_gmtoff / 60;
    char testo[64];
    std::snprintf(testo, sizeof testo, "%s.%03d%c%02ld:%02ld", data, static_cast<int>(std::max<long long>(0, millisecondi)),
                  scarto < 0 ? '-' : '+', std::labs(scarto) / 60, std::labs(scarto) % 60);
    return testo;
}

std::string Secondi(std::chrono::system_clock::duration durata) {
    const auto ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(durata).count());
    char testo[32];
    std::snprintf(testo, sizeof testo, "%lld.%03lld", ms / 1000, ms % 1000);
    return testo;
}

}  // namespace

RegistroEsecuzione::RegistroEsecuzione(std::string cartella, Orologio orologio)
    : mstrCartella(std::move(cartella)),
      mstrFile(platform::JoinPath(mstrCartella, kNomeFile)),
      mobjOrologio(std::move(orologio)) {}

RegistroEsecuzione::~RegistroEsecuzione() {
    if (!mobjTrasferimento) return;
    ChiudiTrasferimento();
    ScriviTrasferimento();
}

void RegistroEsecuzione::Oscura(const std::string& segreto) {
    if (segreto.empty()) return;
    mvntSegreti.push_back(segreto);
    // Longest first, so that a secret holding another one is hidden whole.
    std::sort(mvntSegreti.begin(), mvntSegreti.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void RegistroEsecuzione::Stato(int32_t codice, const std::string& descrizione) {
    ScriviTrasferimento();
    Scrivi("stato " + std::to_string(codice) + " " + descrizione);
}

void RegistroEsecuzione::Attivita(int32_t codice, const std::string& descrizione) {
    // A transfer's outcome is known only after the event that ends it: its error follows.
    if (mobjTrasferimento && mobjTrasferimento->fine) ScriviTrasferimento();
    if (mobjTrasferimento && codice != mlngCodiceTrasferimento) ChiudiTrasferimento();
    Scrivi("attivita " + std::to_string(codice) + " " + descrizione);
    if (codice != 0) {
        mblnInEsecuzione = true;
    } else if (std::exchange(mblnInEsecuzione, false)) {
        mvntErroriScritti.clear();
        mvntDettagliScritti.clear();
    }
    if (CodiceTrasferimento(codice) && codice != mlngCodiceTrasferimento) {
        ScriviTrasferimento();
        mobjTrasferimento = Trasferimento{mobjOrologio(), std::nullopt, {}, 0, 0, 0, {}};
        mlngCodiceTrasferimento = codice;
    }
}

void RegistroEsecuzione::Errore(int32_t codice, const std::string& descrizione, const std::string& dettaglio) {
    if (codice == 0) {
        ScriviTrasferimento();
    } else if (mobjTrasferimento) {
        ChiudiTrasferimento();
        if (mobjTrasferimento->errore == 0) {
            mobjTrasferimento->errore = codice;
            mobjTrasferimento->descrizioneErrore = descrizione;
        }
    }
    const auto scritto = [](std::vector<std::string>& scritti, const std::string& testo) {
        if (std::find(scritti.begin(), scritti.end(), testo) != scritti.end()) return true;
        scritti.push_back(testo);
        return false;
    };
    const std::string riga = "errore " + std::to_string(codice) + " " + descrizione;
    if (codice != 0 && scritto(mvntErroriScritti, riga + "\n" + dettaglio)) return;
    const bool nuovo = !dettaglio.empty() && !scritto(mvntDettagliScritti, dettaglio);
    Scrivi(riga + (nuovo ? " (" + dettaglio + ")" : std::string()));
}

void RegistroEsecuzione::AvanzamentoDownload(int32_t totaleKB, int32_t kbScaricati, const std::string& url) {
    if (!mobjTrasferimento || mobjTrasferimento->fine) return;
    mobjTrasferimento->url = url;
    mobjTrasferimento->totaleKB = totaleKB;
    mobjTrasferimento->kbScaricati = kbScaricati;
}

void RegistroEsecuzione::Nota(const std::string& testo) {
    ScriviTrasferimento();
    Scrivi(testo);
}

void RegistroEsecuzione::ChiudiTrasferimento() {
    if (mobjTrasferimento && !mobjTrasferimento->fine) mobjTrasferimento->fine = mobjOrologio();
}

void RegistroEsecuzione::ScriviTrasferimento() {
    if (!mobjTrasferimento || !mobjTrasferimento->fine) return;
    const Trasferimento t = std::move(*mobjTrasferimento);
    mobjTrasferimento.reset();
    mlngCodiceTrasferimento = 0;
    const std::string esito = t.errore == 0 ? "completato"
                                            : "errore " + std::to_string(t.errore) + " " + t.descrizioneErrore;
    Scrivi("trasferimento " + (t.url.empty() ? std::string("(indirizzo non ancora noto)") : t.url) + ": " +
           std::to_string(t.kbScaricati) + " KB di " + std::to_string(t.totaleKB) + " KB in " +
           Secondi(*t.fine - t.inizio) + " s, " + esito);
}

void RegistroEsecuzione::Scrivi(const std::string& testo) {
    Accoda(MarcaTemporale(mobjOrologio()) + " " + Pulisci(testo) + "\n");
}

std::string RegistroEsecuzione::Pulisci(std::string testo) const {
    testo = UrlSenzaCredenziali(testo);
    for (const std::string& segreto : mvntSegreti) {
        for (size_t da = testo.find(segreto); da != std::string::npos; da = testo.find(segreto, da + 3)) {
            testo.replace(da, segreto.size(), "***");
        }
    }
    // One event, one line: a line break inside a text would forge the next entry.
    for (char& c : testo) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    if (testo.size() > kLunghezzaMassimaTesto) {
        size_t taglio = kLunghezzaMassimaTesto;
        while (taglio > 0 && (static_cast<unsigned char>(testo[taglio]) & 0xC0) == 0x80) --taglio;
        testo.resize(taglio);
        testo += "...";
    }
    return testo;
}

std::string RegistroEsecuzione::UrlSenzaCredenziali(const std::string& url) {
    std::string testo = url;
    for (size_t schema = testo.find("://"); schema != std::string::npos; schema = testo.find("://", schema + 3)) {
        const size_t autorita = schema + 3;
        size_t fine = testo.find_first_of("/?# \t", autorita);
        if (fine == std::string::npos) fine = testo.size();
        const size_t chiocciola = testo.rfind('@', fine == 0 ? 0 : fine - 1);
        if (chiocciola != std::string::npos && chiocciola >= autorita && chiocciola < fine) {
            testo.erase(autorita, chiocciola + 1 - autorita);
        }
    }
    return testo;
}

bool RegistroEsecuzione::Accoda(const std::string& riga) {
    const auto fallisce = [this](const char* operazione, int errore) {
        if (mstrProblema.empty()) {
            mstrProblema = std::string("impossibile ") + operazione + " " + mstrFile + ": " + std::strerror(errore);
        }
        return false;
    };
    for (int tentativo = 0; tentativo < kTentativiScrittura; ++tentativo) {
        const platform::UniqueFd fd(
            ::open(mstrFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640));
        if (!fd) return fallisce("aprire", errno);
        if (::flock(fd.Get(), LOCK_EX) != 0) return fallisce("bloccare", errno);
        // Another process may have rotated the file between our open and our lock.
        struct stat aperto {}, attuale {};
        if (::fstat(fd.Get(), &aperto) != 0) return fallisce("leggere", errno);
        if (::stat(mstrFile.c_str(), &attuale) != 0 || aperto.st_ino != attuale.st_ino ||
            aperto.st_dev != attuale.st_dev) {
            continue;
        }
        if (aperto.st_size > 0 && aperto.st_size + static_cast<off_t>(riga.size()) > kDimensioneMassima) {
            Ruota();
            continue;
        }
        if (const int errore = platform::WriteAll(fd.Get(), riga)) return fallisce("scrivere", errore);
        return true;
    }
    return fallisce("ruotare", EAGAIN);
}

void RegistroEsecuzione::Ruota() const {
    const auto vecchio = [this](int n) { return mstrFile + "." + std::to_string(n); };
    ::unlink(vecchio(kFileConservati).c_str());
    for (int n = kFileConservati - 1; n >= 1; --n) ::rename(vecchio(n).c_str(), vecchio(n + 1).c_str());
    ::rename(mstrFile.c_str(), vecchio(1).c_str());
}

}  // namespace support
