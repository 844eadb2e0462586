/*
 * Keeps the nested count of busy sections with the handler that shows the pointer, and computes
 * percentages and expanded paths. Count and handler sit in one static object, so every caller in
 * the process shares them; access takes no lock.
 */
#include "support/modGenerale.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/Environment.h"
#include "platform/VqErrore.h"

namespace support::modGenerale {

namespace {

struct Puntatore {
    int16_t contatore = 0;
    GestorePuntatore gestore;

    void Mostra(int32_t tipo) const {
        if (gestore) gestore(tipo);
    }
};

Puntatore& StatoPuntatore() {
    static Puntatore stato;
    return stato;
}

}  // namespace

void ImpostaGestorePuntatore(GestorePuntatore gestore) { StatoPuntatore().gestore = std::move(gestore); }

int16_t ContatorePuntatoreMouse() { return StatoPuntatore().contatore; }

void ImpostaPuntatoreMouse(int32_t Tipo) {
    Puntatore& stato = StatoPuntatore();
    if (Tipo == kPuntatoreClessidra || Tipo == kPuntatoreFrecciaClessidra) {
        // Tested before the step, so an overflow leaves both the counter and the shown pointer as
        // they were.
        if (stato.contatore == std::numeric_limits<int16_t>::max()) throw platform::VqErrore(6, platform::TitoloApplicazione());
        ++stato.contatore;
        stato.Mostra(Tipo);
    } else if (Tipo == kPuntatorePredefinito) {
        if (stato.contatore == std::numeric_limits<int16_t>::min()) throw platform::VqErrore(6, platform::TitoloApplicazione());
        // Only the step from 1 to 0 shows the default pointer. A close without an open section
        // takes the counter to -1 and shows nothing.
        if (--stato.contatore == 0) stato.Mostra(kPuntatorePredefinito);
    }
}

int16_t Percentuale(int32_t Totale, int32_t Parte) {
    if (Totale <= Parte) return 100;
    const int64_t prodotto = static_cast<int64_t>(Parte) * 100;
    // The product must fit in 32 bits: a part of 21474836 gives 2147483600 and passes, 21474837
    // gives 2147483700 and the result is 100.
    if (prodotto > std::numeric_limits<int32_t>::max() || prodotto < std::numeric_limits<int32_t>::min()) {
        return 100;
    }
    // Totale > Parte here, so Totale is never 0 unless Parte is negative.
    if (Totale == 0) return 100;
    // With the default rounding mode 1 of 8, that is 12.5, gives 12, and 3 of 8, that is 37.5,
    // gives 38.
    const double risultato = std::nearbyint(static_cast<double>(prodotto) / Totale);  // half to even
    if (risultato > std::numeric_limits<int16_t>::max() || risultato < std::numeric_limits<int16_t>::min()) {
        return 100;
    }
    return static_cast<int16_t>(risultato);
}

int16_t PercentualeTrasferimento(int32_t TotaleKB, int32_t KBScaricati) {
    // Percentuale alone would give 100 for 0 of 0, because the part has reached the total.
    return TotaleKB == 0 && KBScaricati == 0 ? 0 : Percentuale(TotaleKB, KBScaricati);
}

std::string EspandiPercorso(const std::string& Testo) {
    std::string espanso = platform::Environment::ExpandStrings(Testo);
    // Just one separator goes: "a//" becomes "a/".
    if (espanso.size() > 1 && (espanso.back() == '/' || espanso.back() == '\\')) espanso.pop_back();
    return espanso;
}

}  // namespace support::modGenerale
