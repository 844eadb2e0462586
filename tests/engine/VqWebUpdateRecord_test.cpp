/*
 * Checks the records that hold the state, activity and error codes, and the sink that carries
 * their events to a listener. ImpostaCodice stores a code and raises the event through the sink,
 * so a sink must be set first; the quiet setter does without. Descrizione turns the code into text
 * from the string table, except for error 22, which uses a text stored in the record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/VqWebUpdateRecord.h"
#include "RegistratoreEventi.h"
#include "fixtures/TestiAttivita.h"
#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace engine {
namespace {

// The records share one sink and one string table, so their events land in a single list in the
// order of the calls. The table is declared before the records because they are built from it.
struct Record : ::testing::Test {
    std::shared_ptr<VqWebUpdateEventi> sink = std::make_shared<VqWebUpdateEventi>();
    RegistratoreEventi ascoltatore;
    support::VqRnWebUpdateResDll testi;
    VqWebUpdateStato stato{testi};
    VqWebUpdateAttivita attivita{testi};
    VqWebUpdateErrore errore{testi};

    void SetUp() override {
        sink->Connetti(&ascoltatore);
        stato.ImpostaEventi(sink);
        attivita.ImpostaEventi(sink);
        errore.ImpostaEventi(sink);
    }
};

TEST_F(Record, EveryImpostaCodiceRaisesItsEventEvenWhenUnchanged) {
    stato.ImpostaCodice(3);
    // Setting the same code again must raise a second event, so listeners cannot take an event as
    // proof of a change.
    stato.ImpostaCodice(3);
    attivita.ImpostaCodice(1);
    errore.ImpostaCodice(8);
    EXPECT_EQ(ascoltatore.eventi,
              (std::vector<std::string>{"stato 3", "stato 3", "attivita 1", "errore 8"}));
}

TEST_F(Record, TheQuietSetterChangesTheCodeAndTellsNobody) {
    attivita.ImpostaCodiceSenzaEvento(9);
    errore.ImpostaCodiceSenzaEvento(5);
    EXPECT_EQ(attivita.Codice(), 9);
    EXPECT_EQ(errore.Codice(), 5);
    EXPECT_TRUE(ascoltatore.eventi.empty());
}

TEST_F(Record, TheSinkPassesEveryEventWithItsArguments) {
    sink->GeneraAvanzamentoDownload(120, 30, "http://127.0.0.1/VQRNUpdate.cfg");
    sink->GeneraAvanzamentoVerifica(10, 2, "verifica");
    sink->GeneraCopiaFile("/srv/ricerca/VQRNUpdate.cfg");
    EXPECT_EQ(ascoltatore.eventi, (std::vector<std::string>{"download 120 30 http://127.0.0.1/VQRNUpdate.cfg",
                                                            "verifica 10 2 verifica",
                                                            "copia /srv/ricerca/VQRNUpdate.cfg"}));
    // A sink without a listener drops events silently. That differs from a record without a sink,
    // where ImpostaCodice raises error 91.
    sink->Connetti(nullptr);
    sink->GeneraCopiaFile("nessuno ascolta");
    EXPECT_EQ(ascoltatore.eventi.size(), 3u);
}

TEST_F(Record, DescriptionsComeFromTheStringTableAtTheRecordsOffset) {
    struct Case {
        // The reference to the common base lets one loop test different records; the same code
        // gives a different text depending on the record's offset.
        VqWebUpdateCodice& record;
        int32_t codice;
        const char* testo;
    };
    const Case cases[] = {
        {stato, 0, "Non inizializzato"},
        {stato, 8, "Sospeso"},
        {errore, 10, "Aggiornamenti bloccati. Riprovare più tardi"},
        {errore, 21, "Errore in fase di estrazione del database delle firme"},
    };
    for (const auto& c : cases) {
        c.record.ImpostaCodice(c.codice);
        EXPECT_EQ(c.record.Descrizione(), c.testo) << c.codice;
    }
}

TEST_F(Record, EveryActivityDescribesItselfAndNoneShowsTheCaption) {
    for (const fixtures::TestoAttivita& atteso : fixtures::kTestiAttivita) {
        attivita.ImpostaCodice(atteso.codice);
        EXPECT_EQ(attivita.Descrizione(), atteso.testo) << atteso.codice;
    }
    EXPECT_EQ(testi.LoadDllString(213), "Web update") << "the caption stays where the window takes it";
    // Code 47 leads to string 248, which the table does not have. The fallback text contains that
    // number, so a missing entry can be traced.
    attivita.ImpostaCodiceSenzaEvento(47);
    EXPECT_EQ(attivita.Descrizione(), testi.LoadDllString(248)) << "past the last activity: the missing-text fallback";
    EXPECT_NE(attivita.Descrizione().find("248"), std::string::npos);
}

TEST_F(Record, ErrorTwentyTwoDescribesItselfWithTheStoredText) {
    errore.ImpostaCodice(22);
    EXPECT_EQ(errore.Descrizione(), "");
    // Storing the text changes neither the code nor raises an event, as the final list shows. Code
    // 9 then reads from the table, but the stored text survives and returns with 22.
    errore.ImpostaDescrizione("500 - Internal Server Error");
    EXPECT_EQ(errore.Codice(), 22);
    EXPECT_EQ(errore.Descrizione(), "500 - Internal Server Error");
    errore.ImpostaCodice(9);
    EXPECT_EQ(errore.Descrizione(), "Impossibile trovare il file da scaricare sul server web");
    errore.ImpostaCodice(22);
    EXPECT_EQ(errore.Descrizione(), "500 - Internal Server Error");
    EXPECT_EQ(ascoltatore.eventi, (std::vector<std::string>{"errore 22", "errore 9", "errore 22"}));
}

TEST(RecordWithoutSink, ImpostaCodiceFailsWithNinetyOne) {
    const support::VqRnWebUpdateResDll testi;
    VqWebUpdateStato stato{testi};
    // Without the FAIL after the call, an ImpostaCodice that raised nothing would let the test
    // pass.
    try {
        stato.ImpostaCodice(1);
        FAIL() << "no error";
    } catch (const platform::VqErrore& e) {
        EXPECT_EQ(e.Numero(), 91);
    }
    VqWebUpdateErrore errore{testi};
    errore.ImpostaCodiceSenzaEvento(3);  // needs no sink
    EXPECT_EQ(errore.Codice(), 3);
}

TEST(Proxy, StartsEmptyAndKeepsWhatIsSet) {
    // Each name is both getter and setter, told apart by its argument. A port of 0 is the value
    // before one has been set.
    VqWebUpdateProxy proxy;
    EXPECT_EQ(proxy.Host(), "");
    EXPECT_EQ(proxy.Porta(), 0);
    proxy.Host("127.0.0.1");
    proxy.Porta(8888);
    proxy.Utente("u");
    proxy.Password("p");
    EXPECT_EQ(proxy.Host(), "127.0.0.1");
    EXPECT_EQ(proxy.Porta(), 8888);
    EXPECT_EQ(proxy.Utente(), "u");
    EXPECT_EQ(proxy.Password(), "p");
}

}  // namespace
}  // namespace engine
