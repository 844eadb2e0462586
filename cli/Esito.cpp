/*
 * Derives what the process reports from a run's final error, the updates found and its events: the
 * exit status, the need for a restart and a JSON object. The exit status depends on the event list
 * as well as on the error, so the events must be filled in before it is asked for. Free text
 * enters the JSON through StringaJson alone.
 */
#include "cli/Esito.h"

#include "engine/Codici.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// These names go into the JSON unescaped, so they must stay free of quotes, backslashes and
// control characters.
const char* NomeTipo(Evento::Tipo tipo) {
    switch (tipo) {
        case Evento::Tipo::Stato: return "stato";
        case Evento::Tipo::Attivita: return "attivita";
        case Evento::Tipo::Errore: return "errore";
    }
    return "";
}

}  // namespace

// The bits are a mask, and one of the two server bits is enough; other updates alone ask for no
// restart.
bool Esito::RiavvioNecessario() const {
    return (errore == engine::Codici::kAggiornamentoScaricato || errore == engine::Codici::kErrorePubblicazione) &&
           (aggiornamentiRilevati & (engine::Codici::kTrovatoServerMsi | engine::Codici::kTrovataServerPatch)) != 0;
}

// Looks at the whole history, so the error counts even when another one replaced it as the final
// error.
bool Esito::ManifestoInutilizzabile() const {
    return std::any_of(eventi.begin(), eventi.end(), [](const Evento& evento) {
        return evento.tipo == Evento::Tipo::Errore && evento.codice == engine::Codici::kVersioneManifesto;
    });
}

int Esito::StatoUscita() const {
    // "Nothing to update" after a manifest that could not be read is no success.
    if (errore == engine::Codici::kAggiornamentoScaricato ||
        (errore == engine::Codici::kNessunAggiornamento && !ManifestoInutilizzabile())) {
        return kUscitaRiuscita;
    }
    if (errore == engine::Codici::kAnnullato) return kUscitaAnnullato;
    // Takes in kErrorePubblicazione too, so a failed run can still report that a restart is
    // needed.
    return kUscitaFallita;
}

std::string StringaJson(const std::string& testo) {
    std::string json = "\"";
    for (size_t i = 0; i < testo.size();) {
        const char c = testo[i];
        const platform::Text::Utf8Char carattere = platform::Text::DecodeUtf8(testo, i);
        if (!carattere.valid) {
            json += "\\ufffd";  // one for each byte that is not UTF-8
            // Moves on by a single byte, so a valid character right after a broken one is kept.
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            json += escape;
        } else {
            // Copies the whole sequence at once; testing its first byte was enough, since bytes of
            // multi-byte characters are all 0x80 or above.
            json.append(testo, i, carattere.length);
        }
        i += carattere.length;
    }
    return json + "\"";
}

std::string EsitoJson(const Esito& esito) {
    std::string json = "{\"errore\": " + std::to_string(esito.errore) +
                       ", \"descrizione\": " + StringaJson(esito.descrizione) +
                       ", \"aggiornamentiRilevati\": " + std::to_string(esito.aggiornamentiRilevati) +
                       ", \"versioneInstallata\": " + StringaJson(esito.versioneInstallata) +
                       ", \"riavvioNecessario\": " + (esito.RiavvioNecessario() ? "true" : "false") +
                       ", \"manifestoInutilizzabile\": " + (esito.ManifestoInutilizzabile() ? "true" : "false") +
                       ", \"eventi\": [";
    // The comma goes before every entry but the first, so no events give an empty array.
    for (size_t i = 0; i < esito.eventi.size(); ++i) {
        if (i > 0) json += ", ";
        json += std::string("{\"tipo\": \"") + NomeTipo(esito.eventi[i].tipo) +
                "\", \"codice\": " + std::to_string(esito.eventi[i].codice) + "}";
    }
    return json + "]}";
}

}  // namespace cli
