/*
 * Checks the texts that the resource class reads from the running executable, which a new instance
 * loads by itself. One table lists the expected texts by id, and further tests cover the unused
 * length argument, the offsets at which description codes find their texts, and the fallback for
 * ids without a text. That fallback ends with the application title, which is shared by the whole
 * process, so the test that changes it has to put it back.
 */
#include "support/VqRnWebUpdateResDll.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/VqErrore.h"

namespace {

using support::VqRnWebUpdateResDll;

// The whole string table as the program relies on it, checked through the compiled and
// embedded resources: ids, accented letters and inner quotes must all survive the build.
TEST(VqRnWebUpdateResDll, LoadDllStringGivesEveryTextOfTheTable) {
    // The comparison is exact, down to dots, blanks and spelling, so a text edited in the
    // resources has to be edited here as well. Ids missing from the table are not checked by this
    // test; some of them are covered as gaps further down.
    const struct {
        int32_t id;
        const char* text;
    } table[] = {
        {1, "Vequor Server RN Web Update"},
        {2, "Versione MSI:"},
        {3, "Impossibile avviare più istanze dell'applicazione"},
        {100, "Non inizializzato"},
        {101, "Inizializzato"},
        {102, "Arrestato"},
        {103, "Avvio in corso..."},
        {104, "Avviato"},
        {105, "Arresto in corso..."},
        {106, "Terminato"},
        {107, "Sospensione in corso..."},
        {108, "Sospeso"},
        {200, "Nessuna"},
        {201, "Inizializzazione download in corso..."},
        {202, "Connessione al sito web in corso..."},
        {203, "Connesso al sito web"},
        {204, "Download file di configurazione in corso..."},
        {205, "Download file di configurazione completato"},
        {206, "Ricerca versione in corso..."},
        {207, "Ricerca versione completata"},
        {208, "Download del modulo di aggiornamento in corso..."},
        {209, "Download del modulo di aggiornamento completato"},
        {210, "Download aggiornamento Vequor Server RN in corso..."},
        {211, "Download aggiornamento Vequor Server RN completato"},
        {212, "Download aggiornamento Vequor Client RN in corso..."},
        {213, "Web update"},
        {214, "Download aggiornamento Vequor Client RN completato"},
        {215, "Download patch Vequor Server RN in corso..."},
        {216, "Download patch Vequor Server RN completato"},
        {217, "Download patch Vequor Client RN in corso..."},
        {218, "Download patch Vequor Client RN completato"},
        {219, "Download aggiornamento immagini in corso..."},
        {220, "Download aggiornamento immaggini completato"},
        {221, "Download aggiornamento firme in corso..."},
        {222, "Download aggiornamento firme completato"},
        {223, "Scompattazione aggiornamenti in corso.."},
        {224, "Scompattazione modulo aggiornamento in corso..."},
        {225, "Scompattazione modulo aggiornamento completato"},
        {226, "Scompattazione msi Vequor Server RN in corso..."},
        {227, "Scompattazione msi Vequor Server RN completato"},
        {228, "Scompattazione msi Vequor Client RN in corso..."},
        {229, "Scompattazione msi Vequor Client RN completato"},
        {230, "Scompattazione patch Vequor Server RN in corso..."},
        {231, "Scompattazione patch Vequor Server RN completata"},
        {232, "Scompattazione patch Vequor Client RN in corso..."},
        {233, "Scompattazione patch Vequor Client RN completata"},
        {234, "Scompattazione database immagini in corso..."},
        {235, "Scompattazione database immagini in completato"},
        {236, "Scompattazione database firme in corso..."},
        {237, "Scompattazione database firme in completato"},
        {238, "Scompattazione aggiornamenti completata"},
        {239, "Copia file di configurazione in corso..."},
        {240, "Copia del modulo di aggiornamento in corso..."},
        {241, "Copia aggiornamento Vequor Server RN in corso..."},
        {242, "Copia aggiornamento Vequor Client RN in corso..."},
        {243, "Copia patch Vequor Server RN in corso..."},
        {244, "Capia patch Vequor Client RN in corso..."},
        {245, "Copia aggiornamento immagini in corso..."},
        {246, "Copia aggiornamento firme in corso..."},
        {247, "Rilevazione errore"},
        {1106, "Avvia il download"},
        {1107, "Annulla il download"},
        {1110, "Aggiorna solo il database dei formati"},
        {1506, "Download"},
        {1507, "Annulla"},
        {1510, "Solo formati"},
        {10000, "Nessun errore"},
        {10001, "Impossibile connettersi al sito web"},
        {10002, "Errore in fase di download"},
        {10003, "Procedura completata. Nessun aggiornamento disponibile"},
        {10004, "Errore di versione del file di configurazione degli aggiornamenti"},
        {10005, "Errore imprevisto"},
        {10006, "Precedura annullata dall'utente"},
        {10007, "Errore apertura \"Windows Installer\". Installare \"Windows Installer 3.1\""},
        {10008, "Procedura completata. Aggiornamento scaricato correttamente"},
        {10009, "Impossibile trovare il file da scaricare sul server web"},
        {10010, "Aggiornamenti bloccati. Riprovare più tardi"},
        {10011, "Percorso di ricerca degli aggiornamenti non accessibile"},
        {10012, "Errore di accesso al percorso di pubblicazione dell'aggiornamento"},
        {10013,
         "Impossibile trovare il file da copiare nel percorso di ricerca degli aggiornamenti"},
        {10014, "Impossibile accedere al sito web. Autorizzazione negata."},
        {10015, "Errore in fase di estrazione del modulo di aggiornamento"},
        {10016, "Errore in fase di estrazione del msi del Vequor Server RN"},
        {10017, "Errore in fase di estrazione della patch del Vequor Server RN"},
        {10018, "Errore in fase di estrazione del msi del Vequor Client RN"},
        {10019, "Errore in fase di estrazione della patch del Vequor Client RN"},
        {10020, "Errore in fase di estrazione del database dei formati"},
        {10021, "Errore in fase di estrazione del database delle firme"},
        {11000, "Nessuna applicazione impostata per il download"},
    };
    const VqRnWebUpdateResDll res;
    // A wrong text doesn't stop the loop, so one run reports all rows that differ, each with its
    // id.
    for (const auto& row : table) EXPECT_EQ(res.LoadDllString(row.id), row.text) << "id " << row.id;
}

// The length argument neither shortens the text nor receives its size: 255 comes back unchanged,
// and a negative value still gives the full text. The accented letter is spelled out here as the
// bytes C3 B9, so the result is pinned to UTF-8 whatever encoding the source file is read in.
TEST(VqRnWebUpdateResDll, LoadDllStringIgnoresLength) {
    const VqRnWebUpdateResDll res;
    int32_t length = 255;
    EXPECT_EQ(res.LoadDllString(3, &length),
              "Impossibile avviare pi\xc3\xb9 istanze dell'applicazione");
    EXPECT_EQ(length, 255);
    length = -7;
    EXPECT_EQ(res.LoadDllString(10010, &length),
              "Aggiornamenti bloccati. Riprovare pi\xc3\xb9 tardi");
}

// State, activity and error descriptions sit at code + 100, + 200 and + 10000.
TEST(VqRnWebUpdateResDll, DescriptionRangesReachTheirTexts) {
    const VqRnWebUpdateResDll res;
    // The offsets keep three sets of small codes apart: state 8 is text 108, activity 47 is text
    // 247 and error 21 is text 10021. These three are the last texts of their runs, so a range cut
    // short by one would fail here.
    EXPECT_EQ(res.LoadDllString(100 + 8), "Sospeso");
    EXPECT_EQ(res.LoadDllString(200 + 13), "Web update");
    EXPECT_EQ(res.LoadDllString(200 + 47), "Rilevazione errore");
    EXPECT_EQ(res.LoadDllString(10000 + 21),
              "Errore in fase di estrazione del database delle firme");
}

TEST(VqRnWebUpdateResDll, AbsentIdsGiveTheFallbackWithTheApplicationTitle) {
    // The title is read at run time instead of being written into the expected text, because it
    // depends on the program that is running.
    const std::string titolo = platform::TitoloApplicazione();
    const VqRnWebUpdateResDll res;
    const struct {
        int32_t id;
        const char* number;
    } cases[] = {
        {4, "4"},          // a gap inside a block that exists
        {0, "0"},          // empty first slot
        {109, "109"},      // just past the state descriptions
        {248, "248"},      // just past the activity descriptions
        {10022, "10022"},  // just past the error descriptions
        {-1, "-1"},
        {70000, "70000"},  // beyond 16 bits: no alias of a lower id
        {INT32_MIN, "-2147483648"},
        {INT32_MAX, "2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(res.LoadDllString(c.id),
                  std::string("Manca la risora: ") + c.number + " " + titolo)
            << "id " << c.id;
    }
}

TEST(VqRnWebUpdateResDll, FallbackFollowsTheApplicationTitle) {
    // The old title is kept and restored before the check, so the tests that run later see it even
    // when this one fails.
    const std::string previous = platform::TitoloApplicazione();
    platform::ImpostaTitoloApplicazione("Titolo di prova");
    // The object is created after the title has been changed and lasts only for this expression.
    // The text is a copy of its own, so restoring the title on the next line doesn't alter it.
    const std::string text = VqRnWebUpdateResDll().LoadDllString(4);
    platform::ImpostaTitoloApplicazione(previous);
    EXPECT_EQ(text, "Manca la risora: 4 Titolo di prova");
}

}  // namespace
