/*
 * Pins how the outcome of a run becomes an exit status and a JSON object. The tests fill an Esito
 * by hand, with no engine behind it, and ask for the answers it derives: StatoUscita,
 * RiavvioNecessario and ManifestoInutilizzabile, which follow from the final error, the update
 * bits and the recorded events. EsitoJson has to give those derived answers beside the raw fields,
 * and StringaJson has to give valid text even for bytes that are not UTF-8.
 */
#include "cli/Esito.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Esito, ExitStatusFollowsTheErrorTheRunEndedWith) {
    // An untouched Esito has error 0, and 0 gives status 1, so a run that never reported its end
    // cannot pass for a success. Of the errors listed, 8 and 3 count as success and 6 gives 130.
    const std::pair<int32_t, int> casi[] = {{8, 0}, {3, 0}, {6, 130}, {0, 1}, {1, 1}, {2, 1}, {9, 1},
                                            {10, 1}, {12, 1}, {14, 1}, {16, 1}, {22, 1}};
    for (const auto& [errore, stato] : casi) {
        Esito esito;
        esito.errore = errore;
        EXPECT_EQ(esito.StatoUscita(), stato) << "error " << errore;
    }
}

TEST(Esito, NothingToUpdateAfterAManifestThatCouldNotBeUsedIsNoSuccess) {
    Esito esito;
    esito.errore = 3;
    using T = Evento::Tipo;
    // Error 3 gives 0 in the table above but 1 here, because an error 4 came before it; the
    // shorter list further down drops that event and the status is 0 again.
    esito.eventi = {{T::Attivita, 6}, {T::Errore, 4}, {T::Errore, 3}, {T::Attivita, 0}};
    EXPECT_TRUE(esito.ManifestoInutilizzabile());
    EXPECT_EQ(esito.StatoUscita(), 1);
    EXPECT_NE(EsitoJson(esito).find("\"manifestoInutilizzabile\": true"), std::string::npos);
    esito.eventi = {{T::Attivita, 6}, {T::Errore, 3}, {T::Attivita, 0}};
    EXPECT_FALSE(esito.ManifestoInutilizzabile());
    EXPECT_EQ(esito.StatoUscita(), 0);
}

TEST(Esito, ARestartIsNeededOnlyWhenAServerPackageCame) {
    struct Caso {
        int32_t errore, rilevati;
        bool riavvio;
    };
    // Bits 4 and 16 decide: 1 + 2 + 4 + 64 contains 4, while 1 + 2 + 8 + 32 + 64 contains neither.
    // They count with errors 8 and 12; with 3, 6 or 16 the same bit 4 gives false.
    const Caso casi[] = {
        {8, 4, true}, {8, 16, true}, {8, 1 + 2 + 4 + 64, true}, {12, 20, true},
        {8, 1 + 2 + 8 + 32 + 64, false}, {3, 4, false}, {6, 4, false}, {16, 4, false},
    };
    for (const Caso& caso : casi) {
        Esito esito;
        esito.errore = caso.errore;
        esito.aggiornamentiRilevati = caso.rilevati;
        EXPECT_EQ(esito.RiavvioNecessario(), caso.riavvio) << caso.errore << " " << caso.rilevati;
    }
}

TEST(Esito, TheJsonObjectListsEveryEventInOrder) {
    Esito esito;
    esito.errore = 8;
    esito.descrizione = "Procedura completata. Aggiornamento scaricato correttamente";
    // 20 is 16 + 4, so riavvioNecessario must come out true in the text below.
    esito.aggiornamentiRilevati = 20;
    esito.versioneInstallata = "2.1.15";
    using T = Evento::Tipo;
    // The types are interleaved on purpose: output grouped by type would not match the expected
    // text.
    esito.eventi = {{T::Stato, 1}, {T::Stato, 3}, {T::Attivita, 0}, {T::Stato, 4}, {T::Errore, 0}, {T::Attivita, 1},
                    {T::Errore, 8}, {T::Attivita, 0}};
    EXPECT_EQ(EsitoJson(esito),
              "{\"errore\": 8, \"descrizione\": \"Procedura completata. Aggiornamento scaricato correttamente\", "
              "\"aggiornamentiRilevati\": 20, \"versioneInstallata\": \"2.1.15\", \"riavvioNecessario\": true, "
              "\"manifestoInutilizzabile\": false, \"eventi\": [{\"tipo\": \"stato\", \"codice\": 1}, {\"tipo\": \"stato\", \"codice\": 3}, "
              "{\"tipo\": \"attivita\", \"codice\": 0}, {\"tipo\": \"stato\", \"codice\": 4}, "
              "{\"tipo\": \"errore\", \"codice\": 0}, {\"tipo\": \"attivita\", \"codice\": 1}, "
              "{\"tipo\": \"errore\", \"codice\": 8}, {\"tipo\": \"attivita\", \"codice\": 0}]}");
    // An empty outcome still has every key, so a reader of the object need not allow for absent
    // ones.
    EXPECT_EQ(EsitoJson(Esito{}),
              "{\"errore\": 0, \"descrizione\": \"\", \"aggiornamentiRilevati\": 0, \"versioneInstallata\": \"\", "
              "\"riavvioNecessario\": false, \"manifestoInutilizzabile\": false, \"eventi\": []}");
}

TEST(StringaJson, EscapesAndAlwaysGivesValidUtf8) {
    const std::pair<std::string, std::string> casi[] = {
        {"Riprovare più tardi €😀", "\"Riprovare più tardi €😀\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"riga\r\nnuova\t\x01", "\"riga\\u000d\\u000anuova\\u0009\\u0001\""},
        {"\xe8 solo", "\"\\ufffd solo\""},             // a Windows-1252 byte from a server's status text
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},            // an overlong form
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}, // a surrogate
        {"\xe2\x82", "\"\\ufffd\\ufffd\""},            // cut short
        {"", "\"\""},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(StringaJson(testo), atteso) << testo;
}

}  // namespace
}  // namespace cli
