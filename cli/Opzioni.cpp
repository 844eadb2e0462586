/*
 * Turns the argument list into an Opzioni and supplies the help text. AnalizzaOpzioni looks each
 * option name up in the table from Voci, fetches a value where the entry wants one and passes it
 * to the entry's function, which stores it after any check of its own. Options that exclude each
 * other are compared once the whole list has been read. A problem leaves as ErroreUso, so the
 * caller gets either a complete Opzioni or none; --help and --version merely set flags for the
 * caller to act on.
 */
#include "cli/Opzioni.h"

#include "platform/Text.h"
#include "support/PercorsiLavoro.h"

#include <functional>

namespace cli {

namespace {

// "host:port" or "http://host:port", keeping the brackets of an IPv6 host ("[::1]:3128"); ""
// is a direct connection.
void ImpostaProxy(Opzioni& opzioni, const std::string& scritto) {
    constexpr std::string_view kSchema = "http://";
    std::string valore = scritto;
    if (valore.size() > kSchema.size() &&
        platform::Text::EqualsAsciiNoCase(std::string_view(valore).substr(0, kSchema.size()), kSchema)) {
        valore.erase(0, kSchema.size());
        if (valore.ends_with('/')) valore.pop_back();
    }
    if (valore.empty()) {
        // Stores an empty host rather than leaving the optional unset: unset keeps the configured
        // proxy, empty replaces it with a direct connection.
        opzioni.proxyHost = "";
        opzioni.proxyPorta = 0;
        return;
    }
    // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:3128"
    // splits into "[::1]" and "3128". For "[::1]" without a port the cut falls inside the brackets
    // and leaves "[:", which fails the closing bracket test below.
    const size_t duepunti = valore.rfind(':');
    const std::string host = duepunti == std::string::npos ? valore : valore.substr(0, duepunti);
    const bool ipv6 = !host.empty() && host.front() == '[';
    const bool hostValido = !host.empty() && host.find_first_of(" \t/@") == std::string::npos &&
                            (ipv6 ? host.back() == ']' : host.find(':') == std::string::npos);
    const auto porta = duepunti == std::string::npos
                           ? std::nullopt
                           : platform::Text::ParsePort(std::string_view(valore).substr(duepunti + 1));
    // Both parts are checked before either is stored, so host and port are set together or not at
    // all. The message quotes the text as it was typed, not the shortened copy.
    if (!hostValido || !porta) {
        throw ErroreUso("--proxy vuole HOST:PORTA (o http://HOST:PORTA) con una porta da 1 a 65535, non \"" +
                        scritto + "\"");
    }
    opzioni.proxyHost = host;
    opzioni.proxyPorta = *porta;
}

// One row of the option table. When conValore is false the parser refuses an attached value and
// calls imposta with an empty string, which those functions ignore.
struct Voce {
    const char* nome;
    bool conValore;
    std::function<void(Opzioni&, const std::string&)> imposta;
};

// Built on the first call and kept for the life of the program, so the parser may hold a pointer
// to an entry. A new option needs a row here and, separately, its lines in TestoUso.
const std::vector<Voce>& Voci() {
    static const std::vector<Voce> voci = {
        {"--config", true, [](Opzioni& o, const std::string& v) {
             // An empty name has to be refused here: EseguiProgramma reads this field with
             // value_or(""), so it could no longer tell "" from an absent option.
             if (v.empty()) throw ErroreUso("--config vuole il nome di un file");
             o.config = v;
         }},
        {"--cartella", true, [](Opzioni& o, const std::string& v) {
             if (v.empty()) throw ErroreUso("--cartella vuole il nome di una cartella");
             o.cartella = v;
         }},
        {"--solo-formati", false, [](Opzioni& o, const std::string&) { o.soloFormati = true; }},
        {"--salva-password", true, [](Opzioni& o, const std::string& v) {
             if (v != "http" && v != "proxy") throw ErroreUso("--salva-password vuole http o proxy, non \"" + v + "\"");
             o.salvaPassword = v;
         }},
        {"--proxy", true, ImpostaProxy},
        {"--proxy-utente", true, [](Opzioni& o, const std::string& v) { o.proxyUtente = v; }},
        {"--http-utente", true, [](Opzioni& o, const std::string& v) { o.httpUtente = v; }},
        {"--password-da-stdin", false, [](Opzioni& o, const std::string&) { o.passwordDaStdin = true; }},
        {"--password-proxy-da-stdin", false, [](Opzioni& o, const std::string&) { o.passwordProxyDaStdin = true; }},
        {"--verifica", false, [](Opzioni& o, const std::string&) { o.verifica = true; }},
        {"--json", false, [](Opzioni& o, const std::string&) { o.json = true; }},
        {"--silenzioso", false, [](Opzioni& o, const std::string&) { o.silenzioso = true; }},
        {"--help", false, [](Opzioni& o, const std::string&) { o.aiuto = true; }},
        {"-h", false, [](Opzioni& o, const std::string&) { o.aiuto = true; }},
        {"--version", false, [](Opzioni& o, const std::string&) { o.versione = true; }},
    };
    return voci;
}

}  // namespace

Opzioni AnalizzaOpzioni(const std::vector<std::string>& argomenti) {
    Opzioni opzioni;
    for (size_t i = 0; i < argomenti.size(); ++i) {
        const std::string& argomento = argomenti[i];
        // Only arguments that start with "--" are split, at the first "=": "--http-utente=a=b"
        // gives the value "a=b", while "-h=x" stays whole and matches no entry. With npos the
        // substr below takes the entire argument as the name.
        const size_t uguale = argomento.rfind("--", 0) == 0 ? argomento.find('=') : std::string::npos;
        const std::string nome = argomento.substr(0, uguale);
        const Voce* voce = nullptr;
        for (const Voce& v : Voci()) {
            if (nome == v.nome) voce = &v;
        }
        if (voce == nullptr) {
            throw ErroreUso(argomento.rfind("-", 0) == 0 ? "opzione sconosciuta: " + argomento
                                                          : "argomento inatteso: " + argomento);
        }
        std::string valore;
        if (uguale != std::string::npos) {
            // The test is on the presence of "=", not on the text after it, so "--json=" is
            // refused too.
            if (!voce->conValore) throw ErroreUso(nome + " non vuole un valore");
            valore = argomento.substr(uguale + 1);
        } else if (voce->conValore) {
            if (i + 1 >= argomenti.size()) throw ErroreUso(nome + " vuole un valore");
            // Takes the next argument as it stands, even if it is empty or begins with "--", and
            // advances i so that the loop does not read it again as an option. This is how --proxy
            // "" reaches ImpostaProxy with an empty value.
            valore = argomenti[++i];
        }
        // Entries run in command line order and overwrite the field they set, so when an option is
        // repeated the last value wins.
        voce->imposta(opzioni, valore);
    }
    // Tested after the loop, so the order in which the two options are given does not matter.
    if (opzioni.passwordDaStdin && opzioni.passwordProxyDaStdin) {
        throw ErroreUso("--password-da-stdin e --password-proxy-da-stdin non vanno insieme");
    }
    // A check has no outcome of a run to shape, and stores nothing.
    if (opzioni.verifica && (opzioni.json || opzioni.silenzioso || opzioni.soloFormati || opzioni.salvaPassword)) {
        throw ErroreUso("--verifica non va con --json, --silenzioso, --solo-formati o --salva-password");
    }
    return opzioni;
}

// The default path in the text is computed by calling FileConfigurazione with "", the same
// argument EseguiProgramma passes for --salva-password when --config is absent. The neighbouring
// literals join into one before the + operators apply, so text added around that call must keep a
// std::string on one side of each +.
std::string TestoUso() {
    return "Uso: vqrn-webupdate-cli [--config FILE] [--cartella CARTELLA] [--solo-formati]\n"
           "                        [--proxy HOST:PORTA]\n"
           "                        [--proxy-utente UTENTE] [--http-utente UTENTE]\n"
           "                        [--password-da-stdin | --password-proxy-da-stdin]\n"
           "                        [--json] [--silenzioso]\n"
           "       vqrn-webupdate-cli --verifica [--config FILE] [--cartella CARTELLA]\n"
           "                        [--proxy HOST:PORTA] [--proxy-utente UTENTE] [--http-utente UTENTE]\n"
           "                        [--password-da-stdin | --password-proxy-da-stdin]\n"
           "       vqrn-webupdate-cli --salva-password http|proxy [--config FILE]\n"
           "       vqrn-webupdate-cli --help | --version\n"
           "\n"
           "Esegue un aggiornamento manuale senza finestra.\n"
           "\n"
           "  --config FILE         file di configurazione (predefinito:\n"
           "                        " + support::FileConfigurazione("") + ")\n"
           "  --cartella CARTELLA   prende gli aggiornamenti da una cartella (una condivisione, una\n"
           "                        chiavetta) invece che dal sito\n"
           "  --solo-formati        aggiorna solo il database dei formati\n"
           "  --salva-password http|proxy\n"
           "                        legge una password dallo standard input e la salva cifrata\n"
           "                        nel file di configurazione, senza aggiornare\n"
           "  --verifica            controlla senza aggiornare e senza scrivere nulla su disco i\n"
           "                        due file di impostazioni, le cartelle, le chiavi, il file dei\n"
           "                        prodotti, il registro e il manifesto del sito con la sua firma:\n"
           "                        una riga per controllo (ok, avviso, errore) con cosa fare;\n"
           "                        stato 0 se nessun controllo fallisce, 1 altrimenti\n"
           "  --proxy HOST:PORTA    proxy HTTP, anche http://HOST:PORTA (\"\" per una connessione\n"
           "                        diretta)\n"
           "  --proxy-utente UTENTE utente del proxy\n"
           "  --http-utente UTENTE  utente del sito degli aggiornamenti\n"
           "  --password-da-stdin   legge dallo standard input la password HTTP e poi quella del\n"
           "                        proxy, una riga ciascuna\n"
           "  --password-proxy-da-stdin\n"
           "                        legge dallo standard input solo la password del proxy, una\n"
           "                        riga; quella HTTP resta quella configurata\n"
           "  --json                scrive l'esito come oggetto JSON sullo standard output\n"
           "  --silenzioso          nessun avanzamento; se l'aggiornamento riesce nulla in uscita\n"
           "                        (salvo l'oggetto di --json), se non riesce l'esito sullo\n"
           "                        standard error: per un timer o cron\n"
           "  --version             scrive la versione del programma\n"
           "\n"
           "Stato di uscita: 0 aggiornamento scaricato o nessun aggiornamento disponibile,\n"
           "1 altro esito (anche un manifesto inutilizzabile), 2 uso o configurazione errati o\n"
           "programma non avviato (motore, segnali, o il file di blocco .vqrn-webupdate.lock\n"
           "della cartella degli aggiornamenti inutilizzabile), 75 un altro aggiornamento in\n"
           "corso sulla stessa cartella, 130 annullato con Ctrl-C, 143 annullato con SIGTERM.\n";
}

}  // namespace cli
