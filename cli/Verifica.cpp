/*
 * Tells whether an update could work here: it examines settings, keys, folders, product and
 * registry files, then fetches the manifest and its signature from the search folder or the site.
 * Verifica calls the checks in order and hands them one Resoconto, whose error count decides the
 * exit status. Most findings do not stop it, so one pass shows as much as it can; an unreadable
 * deployment file, a missing site address, an unusable proxy or a cancellation end it early.
 * Transfers report through callbacks on a message loop that DalSito runs for one file at a time.
 */
#include "cli/Verifica.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "cli/Credenziali.h"
#include "cli/Esito.h"
#include "engine/FirmaManifesto.h"
#include "engine/Pacchetti.h"
#include "engine/ServiziProgramma.h"
#include "engine/Sessione.h"
#include "platform/FileSystem.h"
#include "platform/PathProblem.h"
#include "platform/PlainMessageLoop.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "platform/VqErrore.h"
#include "support/CartellaImpostazioni.h"
#include "support/PercorsiLavoro.h"
#include "support/RegistroEsecuzione.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDistribuzione = support::ImpostazioniDistribuzione::kNomeFile;
// A manifest or a signature far larger is none: a run refuses it too.
constexpr std::streamsize kMassimoManifesto = std::streamsize(4) << 20;

// The lines of one check, each written as soon as it is known, and their count.
class Resoconto {
public:
    explicit Resoconto(std::ostream& uscita) : uscita_(uscita) {}

    void Ok(const std::string& cosa, const std::string& esito) { Scrivi("ok     ", cosa, esito, {}); }
    void Avviso(const std::string& cosa, const std::string& esito, const std::string& rimedio = {}) {
        ++avvisi_;
        Scrivi("avviso ", cosa, esito, rimedio);
    }
    void Errore(const std::string& cosa, const std::string& esito, const std::string& rimedio) {
        ++errori_;
        Scrivi("errore ", cosa, esito, rimedio);
    }
    // Closes the report. Only errori_ decides the status: one error and two warnings print
    // "verifica: 1 errore, 2 avvisi" and fail, while two warnings alone still succeed.
    int Fine() {
        uscita_ << "verifica: " << Conta(errori_, "errore", "errori") << ", " << Conta(avvisi_, "avviso", "avvisi")
                << "\n"
                << std::flush;
        return errori_ == 0 ? kUscitaRiuscita : kUscitaFallita;
    }

private:
    static std::string Conta(int numero, const char* uno, const char* molti) {
        return std::to_string(numero) + " " + (numero == 1 ? uno : molti);
    }
    // The remedy joins the same line after ". "; when it is empty the separator goes too, and the
    // line ends with the outcome.
    void Scrivi(const char* parola, const std::string& cosa, const std::string& esito, const std::string& rimedio) {
        uscita_ << parola << cosa << ": " << esito << (rimedio.empty() ? "" : ". " + rimedio) << "\n" << std::flush;
    }

    std::ostream& uscita_;
    int errori_ = 0;
    int avvisi_ = 0;
};

// The effective user, for the advice in the messages. A uid without a passwd entry, as can happen
// in a container, comes out as its number.
std::string Utente() {
    const passwd* utente = ::getpwuid(::geteuid());
    return utente != nullptr ? utente->pw_name : std::to_string(::geteuid());
}

// lstat does not follow links, so a dangling link counts as present and goes on to the checks that
// can say what is wrong with it. False also covers a path that cannot be looked up, for example
// because a folder above it denies search.
bool Esiste(const std::string& percorso) {
    struct stat st {};
    return ::lstat(percorso.c_str(), &st) == 0;
}

// Works on the text alone: "/srv/agg/Nuovo" gives "/srv/agg", "/" gives "/" again and a bare name
// gives an empty string. A loop that climbs with it must stop at both of the last two.
std::string Superiore(const std::string& percorso) { return fs::path(percorso).parent_path().string(); }

// What to do for a folder or file that this user cannot write.
std::string RimedioScrittura(int errore, const std::string& percorso) {
    // On a read-only file system no owner or mode would help, hence the separate advice. A systemd
    // service can meet the same error on a disk that is otherwise writable, when its unit
    // restricts the paths it may write.
    if (errore == EROFS) {
        return "Il file system è in sola lettura: montarlo in scrittura o, per il servizio, aggiungere " + percorso +
               " a ReadWritePaths= della sua unità";
    }
    return "Darne il permesso di scrittura all'utente " + Utente() + " (chown o chmod), o eseguire il controllo come "
           "l'utente del servizio";
}

// A folder that runs write in. `livelli` is how many levels of it a run creates when missing;
// `chiave` says where it is configured.
void VerificaCartella(Resoconto& resoconto, const std::string& cosa, const std::string& cartella, int livelli,
                      const std::string& chiave) {
    // A present folder is judged by what it is and by its permissions, an absent one by whether it
    // could be created. The returns keep it to one line per folder.
    if (Esiste(cartella)) {
        if (const std::string problema = platform::FolderProblem(cartella); !problema.empty()) {
            return resoconto.Errore(cosa, cartella + ": " + problema, "Correggere " + chiave + " o i permessi");
        }
        // Creating an entry in a folder takes write and search permission together. The reason is
        // copied from errno at once, because building the message may change it.
        if (::access(cartella.c_str(), W_OK | X_OK) != 0) {
            const int errore = errno;
            return resoconto.Errore(cosa, cartella + ": questo utente non vi può scrivere (" + platform::SystemReason(errore) + ")",
                                    RimedioScrittura(errore, cartella));
        }
        return resoconto.Ok(cosa, cartella + ": c'è e questo utente vi può scrivere");
    }
    std::string primo = cartella;
    // Climbs to the topmost folder that would have to be created, at most livelli - 1 steps. With
    // 2 levels, "/srv/agg/Nuovo" becomes "/srv/agg" when that is missing too; with 1 level the
    // loop does not run and the folder itself is tested.
    for (int livello = 1; livello < livelli && !Esiste(Superiore(primo)); ++livello) primo = Superiore(primo);
    const std::string motivo = support::MotivoCreazioneCartella(primo);
    if (motivo.empty()) return resoconto.Ok(cosa, cartella + ": non c'è ancora, un aggiornamento la crea");
    resoconto.Errore(cosa, cartella + " non c'è e non si può creare: " + motivo,
                     "Crearla con i permessi dell'utente " + Utente() + ", o correggere " + chiave);
}

// The file system of a folder, or of the nearest folder above it that is there.
std::optional<dev_t> FileSystemDi(std::string cartella) {
    struct stat st {};
    while (!cartella.empty()) {
        // stat follows links, unlike Esiste, so a linked folder answers with the file system of
        // its target, where the files really end up.
        if (::stat(cartella.c_str(), &st) == 0) return st.st_dev;
        const std::string superiore = Superiore(cartella);
        // The root is its own parent: without this stop the loop would not end if even the root
        // could not be examined. A relative path ends through the empty string in the loop
        // condition instead.
        if (superiore == cartella) break;
        cartella = superiore;
    }
    return std::nullopt;
}

// Checks the folders from the log to the publication folder, then compares two file systems. The
// numbers passed on are the levels a run may create: Download, Nuovo and Corrente get 2 because
// the update folder above them may be missing as well, while the update folder and the publication
// folder get 1.
void VerificaAlbero(Resoconto& resoconto, const support::PercorsiLavoro& percorsi) {
    const std::string chiave = "[Percorsi] di " + percorsi.gstrFileIni;
    VerificaCartella(resoconto, "cartella del log", percorsi.gstrPercorsoLog, 2, chiave);
    VerificaCartella(resoconto, "cartella degli aggiornamenti", percorsi.gstrPercorsoAggiornamenti, 1, chiave);
    const std::string nuovo = platform::JoinPath(percorsi.gstrPercorsoAggiornamenti, "Nuovo");
    for (const char* nome : {"Download", "Nuovo", "Corrente"}) {
        VerificaCartella(resoconto, std::string("cartella ") + nome,
                         platform::JoinPath(percorsi.gstrPercorsoAggiornamenti, nome), 2, chiave);
    }
    const std::string blocco = platform::JoinPath(percorsi.gstrPercorsoAggiornamenti, engine::kFileBlocco);
    // An absent lock file gets no line, since whether it can be created depends on the update
    // folder, already reported above. One that is there must be open to this user for reading and
    // writing, whatever the folder allows.
    if (Esiste(blocco)) {
        if (::access(blocco.c_str(), R_OK | W_OK) != 0) {
            const int errore = errno;
            resoconto.Errore("file di blocco", blocco + ": questo utente non lo può usare (" + platform::SystemReason(errore) + ")",
                             errore == EROFS ? RimedioScrittura(errore, blocco)
                                             : "Toglierlo quando nessun aggiornamento è in corso, o darne il "
                                               "permesso di scrittura all'utente " + Utente());
        } else {
            resoconto.Ok("file di blocco", blocco + ": questo utente lo può usare");
        }
    }
    const std::string& pubblicazione = percorsi.gstrPercorsoPubblicazioneAggiornamenti;
    // Publication is optional: an empty path is a good result and also ends the function, because
    // there is nothing left to compare.
    if (pubblicazione.empty()) {
        return resoconto.Ok("cartella di pubblicazione", "nessuna: questo server non pubblica gli aggiornamenti");
    }
    VerificaCartella(resoconto, "cartella di pubblicazione", pubblicazione, 1, chiave);
    // Nuovo may not exist yet; the answer then comes from the nearest folder above it, where it
    // would be created.
    const auto daNuovo = FileSystemDi(nuovo);
    const auto daPubblicazione = FileSystemDi(pubblicazione);
    // Without both device numbers there is nothing to compare, and the folder checks have already
    // written their lines about both.
    if (!daNuovo || !daPubblicazione) return;
    const std::string cosa = "Nuovo e la cartella di pubblicazione";
    // Hard links cannot cross file systems, so equal device numbers decide between a second name
    // for the same data and a full copy of each package.
    if (*daNuovo == *daPubblicazione) {
        resoconto.Ok(cosa, "stesso file system: i pacchetti si pubblicano con un secondo nome, senza copiarli");
    } else {
        resoconto.Avviso(cosa, "file system diversi: ogni pacchetto pubblicato è una copia (tempo e spazio doppio)",
                         "Per evitarlo mettere " + percorsi.gstrPercorsoAggiornamenti + " e " + pubblicazione +
                             " sullo stesso file system");
    }
}

void VerificaChiavi(Resoconto& resoconto, const support::ImpostazioniDistribuzione& distribuzione) {
    const std::string cosa = "chiavi pubbliche";
    // An empty setting and an unusable one are different findings: without a key the signature is
    // not verified, which is a warning, while a key that cannot be used makes each update be
    // refused, which is an error below.
    if (!distribuzione.VerificaFirma()) {
        return resoconto.Avviso(cosa, std::string("ChiavePubblica di ") + kDistribuzione +
                                          " è vuota: la firma del manifesto non si verifica",
                                "Indicarvi la chiave pubblica del sito (vqrn-firma-aggiornamenti la scrive)");
    }
    const size_t chiavi = distribuzione.ChiaviPubbliche().size();
    if (chiavi == 0) {
        return resoconto.Errore(cosa, std::string("nessuna ChiavePubblica di ") + kDistribuzione +
                                          " è utilizzabile: ogni aggiornamento è rifiutato",
                                "Indicarvi la base64 dei 32 byte della chiave pubblica del sito");
    }
    resoconto.Ok(cosa, std::to_string(chiavi) + (chiavi == 1 ? " chiave" : " chiavi") + ", firma " +
                           (distribuzione.FirmaObbligatoria() ? "obbligatoria" : "facoltativa (FirmaObbligatoria=0)"));
}

// A missing file is only a warning, because a run then takes the complete packages. One that is
// there but cannot be read or understood is an error.
void VerificaProdotti(Resoconto& resoconto, const support::ImpostazioniDistribuzione& distribuzione,
                      const engine::Servizi& servizi) {
    const std::string cosa = "file dei prodotti installati";
    const std::string& file = distribuzione.FileProdottiInstallati();
    const std::string chiave = std::string(" (FileProdottiInstallati di ") + kDistribuzione + ")";
    if (!Esiste(file)) {
        return resoconto.Avviso(cosa, "manca " + file + chiave + ": nessun prodotto risulta installato",
                                "Un aggiornamento scarica i pacchetti completi; se il server è installato, "
                                "indicare in FileProdottiInstallati il suo file");
    }
    if (const std::string problema = platform::FileProblem(file); !problema.empty()) {
        return resoconto.Errore(cosa, file + chiave + ": " + problema,
                                "Renderlo leggibile all'utente " + Utente() + " (chgrp e chmod g+r)");
    }
    try {
        // Creating the installer and counting its products puts the content to the test, not just
        // the permissions. A std::exception from either becomes an error line, so the checks that
        // follow still take place.
        const auto installer = servizi.CreaInstaller();
        const int32_t prodotti = installer->Products().Count();
        resoconto.Ok(cosa, file + ": " + std::to_string(prodotti) + (prodotti == 1 ? " prodotto" : " prodotti"));
    } catch (const std::exception& errore) {
        resoconto.Errore(cosa, file + chiave + ": " + errore.what(), "Correggerlo o ripristinarlo");
    }
}

// Goes from absence, a warning, to an unreadable or malformed file, an error, and last to missing
// write permission, a warning again. The first finding ends the check, so the file gets a single
// line.
void VerificaRegistro(Resoconto& resoconto, const support::ImpostazioniDistribuzione& distribuzione,
                      platform::RegistryStore& registro) {
    const std::string cosa = "file del registro";
    const std::string& file = distribuzione.FileRegistro();
    const std::string chiave = std::string(" (FileRegistro di ") + kDistribuzione + ")";
    if (!Esiste(file)) {
        return resoconto.Avviso(cosa, "manca " + file + chiave +
                                          ": nessuna versione dei formati e delle firme risulta pubblicata",
                                "Un aggiornamento delle firme o dei formati lo crea");
    }
    if (const std::string problema = platform::FileProblem(file); !problema.empty()) {
        return resoconto.Errore(cosa, file + chiave + ": " + problema,
                                "Renderlo leggibile all'utente " + Utente() + " (chgrp e chmod g+r)");
    }
    platform::RegKey chiaveSoftware = 0;
    // The key is opened only to have the file examined: kErrorBadDb is the one result treated as a
    // fault here. Other results pass, and the handle is closed only if one came.
    if (registro.OpenKey(platform::kHkeyLocalMachine, "SOFTWARE", platform::RegistryStore::kKeyQueryValue,
                         &chiaveSoftware) == platform::RegistryStore::kErrorBadDb) {
        return resoconto.Errore(cosa, file + chiave + ": non è un file del registro", "Correggerlo o ripristinarlo");
    }
    if (chiaveSoftware != 0) registro.CloseKey(chiaveSoftware);
    // A run only reads the hive once the product's key is there; it writes only to create a
    // missing key, and a change replaces the file: the folder's write permission as well as
    // the file's. Not writing is no failure where the key exists.
    for (const std::string& percorso : {file, Superiore(file)}) {
        // The closing Ok needs both the file and its folder to be writable. The first refusal
        // returns, so a file and a folder that both refuse still give one warning, about the file.
        if (::access(percorso.c_str(), W_OK) != 0) {
            const int errore = errno;
            return resoconto.Avviso(cosa, percorso + ": questo utente non vi può scrivere (" + platform::SystemReason(errore) +
                                              "): se manca la chiave del prodotto, un aggiornamento non la crea",
                                    RimedioScrittura(errore, percorso));
        }
    }
    resoconto.Ok(cosa, file + ": si legge e questo utente vi può scrivere");
}

// A folder of its own for the transfers' temporaries, outside the update tree, gone at the end.
class CartellaTemporanea {
public:
    // mkdtemp replaces the six X in place, which is why the name is a modifiable string, and
    // creates the folder with mode 0700, closed to other users. If it fails the constructor
    // throws, so no object exists with an empty path for the destructor to remove.
    CartellaTemporanea() {
        std::string modello = (fs::temp_directory_path() / "vqrn-verifica-XXXXXX").string();
        if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("mkdtemp: " + platform::SystemReason(errno));
        percorso_ = modello;
    }
    ~CartellaTemporanea() {
        // The overload with an error code is used because a destructor must not throw, least of
        // all while another exception is passing; a folder that cannot be removed is left behind
        // silently.
        std::error_code ignorato;
        fs::remove_all(percorso_, ignorato);
    }
    // Two objects with the same path would remove the folder twice, the first time while the other
    // still uses it.
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;

    std::string File(const char* nome) const { return (percorso_ / nome).string(); }

private:
    fs::path percorso_;
};

// What one file of the update set gave: its bytes, or why there are none.
struct Risposta {
    // Not set together with `manca`. Both stay false when the file failed for another reason, and
    // also after a signal, when `problema` is empty too: callers have to ask GestoreSegnali before
    // they read this.
    bool arrivato = false;
    // Kept apart from the other failures because only a signature known to be absent can be
    // excused by FirmaObbligatoria=0.
    bool manca = false;
    std::string corpo;
    /// Where it was asked for, with the proxy and without credentials.
    std::string dove;
    /// Why it did not come; with `manca` the file is not there.
    std::string problema;
    std::string rimedio;
};

// An empty file gives an empty string and a file that cannot be opened gives no value, so callers
// test the optional and not the length. Binary mode matters because the signature is checked over
// these exact bytes.
std::optional<std::string> LeggiTutto(const std::string& file) {
    std::ifstream ingresso(file, std::ios::binary);
    if (!ingresso) return std::nullopt;
    std::string corpo(std::istreambuf_iterator<char>(ingresso), {});
    if (ingresso.bad()) return std::nullopt;
    return corpo;
}

// The file from the search folder, as a run copies it.
Risposta DallaCartella(const std::string& cartella, const char* nome) {
    Risposta risposta;
    risposta.dove = platform::JoinPath(cartella, nome);
    // Asked before FileProblem, so that absence sets `manca` and does not end up among the other
    // problems.
    if (!Esiste(risposta.dove)) {
        risposta.manca = true;
        risposta.problema = std::string(nome) + " non c'è in " + cartella;
        risposta.rimedio = "Copiarvi l'insieme degli aggiornamenti, o correggere PercorsoRicercaAggiornamenti o --cartella";
        return risposta;
    }
    std::optional<std::string> corpo;
    if (const std::string problema = platform::FileProblem(risposta.dove); !problema.empty()) {
        risposta.problema = risposta.dove + ": " + problema;
    } else if (!(corpo = LeggiTutto(risposta.dove))) {
        // LeggiTutto gives no reason of its own, so the general input/output error stands for it.
        risposta.problema = risposta.dove + ": " + platform::SystemReason(EIO);
    } else if (std::streamsize(corpo->size()) > kMassimoManifesto) {
        // The limit is 4 << 20, or 4194304 bytes: a file of just that size is accepted, one byte
        // more ends here.
        risposta.problema = risposta.dove + ": oltre 4 MiB, non è un file dell'insieme";
    } else {
        risposta.arrivato = true;
        risposta.corpo = std::move(*corpo);
        return risposta;
    }
    risposta.rimedio = "Renderlo leggibile all'utente " + Utente();
    return risposta;
}

// One GET of `nome` from the site as a run makes it, its body into `temporanea` and then into
// memory. A first signal stops it.
Risposta DalSito(const engine::Servizi& servizi, const engine::Credenziali& credenziali, const std::string& url,
                 const char* nome, const CartellaTemporanea& temporanea, GestoreSegnali& segnali) {
    const std::unique_ptr<platform::HttpTransfer> http = servizi.CreaTrasferimento();
    // Trimmed first, so a host made only of blanks means a direct connection. Otherwise host and
    // port are joined, as "proxy" and 3128 into "proxy:3128".
    const std::string proxy = std::string(platform::Text::Trim(credenziali.ProxyHost));
    if (!proxy.empty()) {
        http->Proxy(proxy + ":" + std::to_string(credenziali.ProxyPorta));
        http->ProxyUsername(credenziali.ProxyUtente);
        http->ProxyPassword(credenziali.ProxyPassword);
    }
    http->Url(platform::HttpTransfer::FileUrl(url, nome));
    Risposta risposta;
    // This text goes into the report, so the address is shown without any user and password it may
    // carry.
    risposta.dove = support::RegistroEsecuzione::UrlSenzaCredenziali(http->Url()) +
                    (proxy.empty() ? std::string() : " (tramite il proxy " + http->Proxy() + ")");
    // Filled by the callbacks below and read after the loop has ended. While it stays empty, the
    // outcome is judged by the HTTP status.
    std::string errore;
    http->OnError([&errore](int32_t, const std::string& descrizione) { errore = descrizione; });
    http->OnProgress([&](int64_t ricevuti, int64_t totali) {
        // Either figure can stop the transfer: an announced total of 5 MiB does so at the first
        // report, and the received count catches a body whose size was not announced or was
        // understated.
        if (ricevuti <= kMassimoManifesto && totali <= kMassimoManifesto) return;
        http->Abort();
        // Written after Abort, so that this explanation is the one that remains if aborting
        // reports an error as well.
        errore = "oltre 4 MiB, non è un file dell'insieme";
        servizi.Loop.Quit();
    });
    http->OnState([&] {
        // The return to idle is what ends Run when neither the size limit nor a signal does;
        // OnError only records its text.
        if (http->State() == platform::HttpTransfer::kStateIdle) servizi.Loop.Quit();
    });
    segnali.AlPrimoSegnale([&] {
        // The action runs on the thread that watches the signals, so it only posts: the abort
        // itself happens on the loop, where the transfer's callbacks are handled.
        servizi.Loop.Post([&] {
            http->Abort();
            servizi.Loop.Quit();
        });
    });
    const std::string destinazione = temporanea.File(nome);
    http->Get(destinazione, credenziali.HttpUtente, credenziali.HttpPassword);
    servizi.Loop.Run();
    // The action refers to `http`, a local of this call, and so must not stay registered for a
    // signal that comes after the return.
    segnali.AlPrimoSegnale(nullptr);
    // A cancelled transfer has no outcome to describe. The answer goes back without a problem, and
    // VerificaServer drops it after its own look at the signals.
    if (segnali.Ricevuto()) return risposta;

    const int32_t stato = http->StatusCode();
    const std::string risposto =
        "HTTP " + std::to_string(stato) + (http->StatusText().empty() ? std::string() : " " + http->StatusText());
    // Tells whose credentials were refused. A 401 from the proxy must not lead to advice about the
    // HTTP password, so this case is tested before the plain 401; one sent by the site itself
    // falls through to that.
    const bool proxyRifiuta = http->StatusFromProxy() && (stato == 401 || stato == 407);
    // Judged before the status, because a transfer that breaks halfway through its body may
    // already have received a 200.
    if (!errore.empty()) {
        risposta.problema = risposta.dove + ": " + errore;
        risposta.rimedio = "Controllare UrlUpdate, la rete e il proxy (ProxyHost, ProxyPorta o --proxy)";
    } else if (stato == 200) {
        if (auto corpo = LeggiTutto(destinazione)) {
            risposta.arrivato = true;
            risposta.corpo = std::move(*corpo);
        } else {
            risposta.problema = destinazione + ": " + platform::SystemReason(EIO);
        }
    } else if (proxyRifiuta) {
        risposta.problema = risposta.dove + ": " + risposto +
                            " dal proxy, che non accetta l'utente e la password del proxy (ProxyUtente, ProxyPassword)";
        risposta.rimedio = "Correggerli (--proxy-utente, --salva-password proxy o --password-proxy-da-stdin)";
    } else if (stato == 401) {
        risposta.problema = risposta.dove + ": " + risposto +
                            " dal server, che non accetta l'utente e la password HTTP (HttpUtente, HttpPassword)";
        risposta.rimedio = "Correggerli (--http-utente, --salva-password http o --password-da-stdin)";
    } else if (stato == 404) {
        // Of the statuses only 404 means absent. A 403 or a 500 ends in the last branch, so for
        // the signature it stays an error even with FirmaObbligatoria=0.
        risposta.manca = true;
        risposta.problema = std::string(nome) + " non c'è sul server: " + risposta.dove + ", " + risposto;
        risposta.rimedio = "Controllare UrlUpdate e che il sito pubblichi l'insieme";
    } else {
        risposta.problema = risposta.dove + ": " + risposto + (http->StatusFromProxy() ? " dal proxy" : "");
        risposta.rimedio = "Controllare UrlUpdate, il sito e il proxy";
    }
    return risposta;
}

// The manifest and its signature, from the search folder or the site; false when a signal came.
bool VerificaServer(Resoconto& resoconto, const Opzioni& opzioni, const support::ImpostazioniDistribuzione& distribuzione,
                    const engine::Servizi& servizi, const support::ImpostazioniServer& server,
                    const engine::Credenziali& credenziali, GestoreSegnali& segnali) {
    // --cartella wins over the configured search folder and needs no setting to enable it.
    // Verifica makes the same test before it decides on the address, the proxy and the passwords,
    // so the two have to change together.
    const bool ricerca = opzioni.cartella.has_value() || server.UsaPercorsoRicercaAggiornamenti;
    const std::string cartella = opzioni.cartella.value_or(server.PercorsoRicercaAggiornamenti);
    const CartellaTemporanea temporanea;
    // Fixes the source once, so the manifest and its signature come from the same place and cannot
    // belong to different sets through a mixed choice.
    const auto Prendi = [&](const char* nome) {
        return ricerca ? DallaCartella(cartella, nome)
                       : DalSito(servizi, credenziali, server.UrlUpdate, nome, temporanea, segnali);
    };
    const Risposta manifesto = Prendi(engine::kNomeManifesto);
    // Asked before `arrivato`: a cancelled fetch also brings nothing, and would otherwise be
    // reported as a fault of the manifest with an empty explanation.
    if (segnali.Ricevuto()) return false;
    if (!manifesto.arrivato) {
        resoconto.Errore("manifesto", manifesto.problema, manifesto.rimedio);
        // True even though the manifest failed: the result only separates a finished check from a
        // cancelled one, and the failure is already counted in the report.
        return true;
    }
    resoconto.Ok("manifesto", manifesto.dove + ": " + std::to_string(manifesto.corpo.size()) + " byte");
    // A run checks the signature only then; without a usable key VerificaChiavi has said why
    // every run fails.
    if (!distribuzione.VerificaFirma() || distribuzione.ChiaviPubbliche().empty()) return true;
    const Risposta firma = Prendi(engine::kNomeFirma);
    if (segnali.Ricevuto()) return false;
    const std::string cosa = "firma del manifesto";
    // Absence is settled first, by FirmaObbligatoria. What reaches !arrivato further down is a
    // signature that could not be fetched or read, an error even where signatures are optional,
    // because nothing shows that it is absent.
    if (firma.manca && !distribuzione.FirmaObbligatoria()) {
        resoconto.Avviso(cosa, firma.problema + ": il manifesto si usa senza firma perché FirmaObbligatoria=0",
                         "Firmare l'insieme sul sito (vqrn-firma-aggiornamenti)");
    } else if (firma.manca) {
        resoconto.Errore(cosa, firma.problema + " e FirmaObbligatoria=1: ogni aggiornamento è rifiutato",
                         "Firmare l'insieme sul sito (vqrn-firma-aggiornamenti)");
    } else if (!firma.arrivato) {
        resoconto.Errore(cosa, firma.problema, firma.rimedio);
    } else if (const std::string problema =
                   engine::FirmaManifesto::Problema(distribuzione.ChiaviPubbliche(), manifesto.corpo, firma.corpo);
               !problema.empty()) {
        // The signature is judged over the manifest's bytes held in memory, not over a second
        // fetch that might differ. An empty text from Problema is the pass; any other text becomes
        // this error.
        resoconto.Errore(cosa, firma.dove + ": " + problema,
                         "Indicare in ChiavePubblica la chiave con cui il sito firma, o firmare l'insieme con la "
                         "chiave indicata");
    } else {
        resoconto.Ok(cosa, firma.dove + ": fatta con una chiave di ChiavePubblica");
    }
    return true;
}

}  // namespace

int Verifica(const Opzioni& opzioni, const support::ImpostazioniDistribuzione& distribuzione, const Canali& canali,
             GestoreSegnali& segnali) {
    // The findings go to the output stream, while the note about a cancellation goes to the error
    // stream, so a saved report holds only results.
    Resoconto resoconto(canali.uscita);
    const std::string fileDistribuzione =
        platform::JoinPath(support::CartellaImpostazioni(), kDistribuzione);
    if (!distribuzione.ErroreLettura().empty()) {
        // Every other setting would be a default: nothing else is worth checking.
        resoconto.Errore("impostazioni di distribuzione", distribuzione.ErroreLettura(),
                         "Renderlo leggibile all'utente " + Utente() + " (chgrp e chmod g+r), o toglierlo per i "
                         "valori predefiniti");
        return resoconto.Fine();
    }
    if (!distribuzione.NotaAvvio().empty()) {
        resoconto.Avviso("impostazioni di distribuzione", distribuzione.NotaAvvio());
    } else {
        resoconto.Ok("impostazioni di distribuzione", fileDistribuzione + ": letto");
    }
    for (const std::string& avviso : distribuzione.Avvisi()) resoconto.Avviso("impostazioni di distribuzione", avviso);
    VerificaChiavi(resoconto, distribuzione);

    // Clock, loop and services are declared in the order in which they depend on each other, so
    // they are destroyed in reverse: the services go before the loop and clock they were given.
    platform::SteadyClock orologio;
    platform::PlainMessageLoop loop(orologio);
    const engine::ServiziProgramma programma(loop, orologio, distribuzione);
    const engine::Servizi& servizi = programma.Servizi();

    support::PercorsiLavoro percorsi;
    // Set before the calculation, because the messages below name this file even when
    // CalcolaPercorsi throws and its result is not assigned.
    percorsi.gstrFileIni = support::FileConfigurazione(opzioni.config.value_or(""));
    bool risolti = true;
    try {
        percorsi = support::CalcolaPercorsi(
            servizi.gobjFso, servizi.gobjFileIni,
            [](const std::string& messaggio, const std::string& dettaglio) {
                // The callback throws to leave CalcolaPercorsi at the point of a fatal problem.
                // The catch below turns it into an error line, with the detail after ": " when
                // there is one, and the other checks go on.
                throw std::runtime_error(messaggio + (dettaglio.empty() ? std::string() : ": " + dettaglio));
            },
            opzioni.config.value_or(""));
    } catch (const std::runtime_error& fatale) {
        risolti = false;
        resoconto.Errore("percorsi di lavoro", fatale.what(),
                         "Impostare in [Percorsi] PercorsoLavoro, o PercorsoLog e PercorsoAggiornamenti");
    }
    // Examined whether or not the paths were resolved, since a configuration that cannot be read
    // may be the very reason why they were not.
    if (const std::string problema = platform::FileProblem(percorsi.gstrFileIni); !problema.empty()) {
        resoconto.Errore("file di configurazione", percorsi.gstrFileIni + ": " + problema,
                         "Controllare --config e i permessi del file");
    } else {
        resoconto.Ok("file di configurazione", percorsi.gstrFileIni + ": letto");
    }
    // When the calculation failed, the folder fields were not filled in and there is no tree to
    // examine.
    if (risolti) VerificaAlbero(resoconto, percorsi);

    const support::CampiConnessione campi =
        support::LeggiCampiConnessione(servizi.gobjFileIni, percorsi, distribuzione);
    for (const std::string& avviso : campi.Avvisi) resoconto.Avviso("password salvate", avviso);
    if (!distribuzione.ChiaveIni().empty()) {
        resoconto.Ok("chiave INI", "ChiaveIni è impostata");
    } else if (!campi.HttpPassword.empty() || !campi.ProxyPassword.empty()) {
        // The missing key is a warning only when a password is actually stored, either the HTTP
        // one or the proxy one; with neither there is nothing in clear.
        resoconto.Avviso("chiave INI", std::string("ChiaveIni di ") + kDistribuzione +
                                           " non è impostata: le password salvate sono in chiaro",
                         "Indicarvi un GUID {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} e salvare di nuovo le password "
                         "(--salva-password)");
    } else {
        resoconto.Ok("chiave INI", "ChiaveIni non è impostata e nessuna password è salvata");
    }

    VerificaProdotti(resoconto, distribuzione, servizi);
    VerificaRegistro(resoconto, distribuzione, servizi.Registro);

    const support::ImpostazioniServer server =
        support::LeggiImpostazioniServer(servizi.gobjFileIni, percorsi, distribuzione);
    engine::Credenziali credenziali = CredenzialiDaOpzioni(opzioni, campi);
    const bool ricerca = opzioni.cartella.has_value() || server.UsaPercorsoRicercaAggiornamenti;
    // From here on a fault closes the report, because the only thing left to do is the fetch and
    // it could not start. A search folder needs neither address nor proxy, so it skips both tests.
    if (!ricerca && server.UrlUpdate.empty()) {
        resoconto.Errore("sito degli aggiornamenti", "UrlUpdate non è impostato",
                         "Indicarlo in [Server web update] di " + percorsi.gstrFileIni);
        return resoconto.Fine();
    }
    // Tested before the passwords are read, so nobody is asked for one that could not be used.
    if (!ricerca && !engine::ProxyUtilizzabile(credenziali)) {
        resoconto.Errore("proxy", engine::MessaggioPortaProxy(percorsi.gstrFileIni), "Correggere ProxyPorta o --proxy");
        return resoconto.Fine();
    }
    // Evaluated from left to right: with a search folder no password is read, with the site a
    // failed reading prevents the fetch. False from either counts as cancelled, so the closing
    // count is not printed; the status is 128 plus the signal, or 130 if none came.
    if ((!ricerca && !LeggiPasswordRichieste(opzioni, canali, segnali, credenziali)) ||
        !VerificaServer(resoconto, opzioni, distribuzione, servizi, server, credenziali, segnali)) {
        canali.errori << kPrefisso << "verifica annullata\n";
        return segnali.StatoAnnullato();
    }
    return resoconto.Fine();
}

}  // namespace cli
