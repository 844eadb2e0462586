#include "cli/Esito.h"

#include "engine/Codici.h"

#include <cstdio>

namespace cli {

namespace {


const char* NomeTipo(Evento::Tipo tipo) {
    switch (tipo) {
        case Evento::Tipo::Stato: return "stato";
        case Evento::Tipo::Attivita: return "attivita";
        case Evento::Tipo::Errore: return "errore";
    }
    return "";
}

// Length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
size_t SequenzaUtf8(const std::string& testo, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(testo[k]); };
    const unsigned char primo = byte(i);
    size_t lunghezza = 0;
    unsigned char minimo = 0x80, massimo = 0xBF;  // bounds of the second byte
    if (primo < 0x80) return 1;
    if (primo >= 0xC2 && primo <= 0xDF) {
        lunghezza = 2;
    } else if (primo >= 0xE0 && primo <= 0xEF) {
        lunghezza = 3;
        if (primo == 0xE0) minimo = 0xA0;
        if (primo == 0xED) massimo = 0x9F;  // no surrogates
    } else if (primo >= 0xF0 && primo <= 0xF4) {
        lunghezza = 4;
        if (primo == 0xF0) minimo = 0x90;
        if (primo == 0xF4) massimo = 0x8F;
    } else {
        return 0;
    }
    if (i + lunghezza > testo.size()) return 0;
    if (byte(i + 1) < minimo || byte(i + 1) > massimo) return 0;
    for (size_t k = 2; k < lunghezza; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return lunghezza;
}

}  // namespace

bool Esito::RiavvioNecessario() const {
    return (errore == engine::Codici::kAggiornamentoScaricato || errore == engine::Codici::kErrorePubblicazione) &&
           (aggiornamentiRilevati & (engine::Codici::kTrovatoServerMsi | engine::Codici::kTrovataServerPatch)) != 0;
}

int Esito::StatoUscita() const {
    if (errore == engine::Codici::kAggiornamentoScaricato || errore == engine::Codici::kNessunAggiornamento) {
        return kUscitaRiuscita;
    }
    if (errore == engine::Codici::kAnnullato) return kUscitaAnnullato;
    return kUscitaFallita;
}

std::string StringaJson(const std::string& testo) {
    std::string json = "\"";
    for (size_t i = 0; i < testo.size();) {
        const char c = testo[i];
        const size_t lunghezza = SequenzaUtf8(testo, i);
        if (lunghezza == 0) {
            json += "\\ufffd";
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
            json.append(testo, i, lunghezza);
        }
        i += lunghezza;
    }
    return json + "\"";
}

std::string EsitoJson(const Esito& esito) {
    std::string json = "{\"errore\": " + std::to_string(esito.errore) +
                       ", \"descrizione\": " + StringaJson(esito.descrizione) +
                       ", \"aggiornamentiRilevati\": " + std::to_string(esito.aggiornamentiRilevati) +
                       ", \"versioneInstallata\": " + StringaJson(esito.versioneInstallata) +
                       ", \"riavvioNecessario\": " + (esito.RiavvioNecessario() ? "true" : "false") +
                       ", \"eventi\": [";
    for (size_t i = 0; i < esito.eventi.size(); ++i) {
        if (i > 0) json += ", ";
        json += std::string("{\"tipo\": \"") + NomeTipo(esito.eventi[i].tipo) +
                "\", \"codice\": " + std::to_string(esito.eventi[i].codice) + "}";
    }
    return json + "]}";
}

}  // namespace cli
