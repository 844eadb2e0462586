/*
 * Takes the loaded window through each activity in kTestiAttivita and checks two results: the text
 * in the activity label, and the lines that the run adds to the log. The log is read once before
 * the loop and once after it, because loading the window already writes lines of its own.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>

#include "InstallazioneProva.h"
#include "engine/VqWebUpdateRecord.h"
#include "fixtures/TestiAttivita.h"

namespace ui {
namespace {

// Gives a label's text. A name that is missing or belongs to another kind of widget is recorded as
// a failure and gives an empty string, so the caller can go on.
std::string Etichetta(const QWidget& finestra, const char* nome) {
    const auto* etichetta = finestra.findChild<QLabel*>(QString::fromLatin1(nome));
    if (etichetta == nullptr) {
        ADD_FAILURE() << nome << " is no label";
        return {};
    }
    return etichetta->text().toStdString();
}

TEST(TestiAttivita, TheWindowShowsAndLogsEachActivityWithItsOwnText) {
    InstallazioneProva installazione;
    const std::unique_ptr<frmWebUpdate> finestra = installazione.Carica();
    const std::string registro = installazione.lavoro + "/Log/WebUpdate/VqRnWebUpdate.log";
    const auto giaScritte = static_cast<std::ptrdiff_t>(fixtures::RigheAttivita(registro).size());  // the start's own
    engine::VqWebUpdateAttivita attivita{installazione.Testi()};
    for (const fixtures::TestoAttivita& atteso : fixtures::kTestiAttivita) {
        attivita.ImpostaCodiceSenzaEvento(atteso.codice);
        finestra->CambioAttivita(attivita);
        // Activity 0 puts the installed version back in the label instead of its text.
        if (atteso.codice != 0) {
            EXPECT_EQ(Etichetta(*finestra, "lblAttivita"), atteso.testo) << atteso.codice;
        }
    }
    EXPECT_EQ(Etichetta(*finestra, "lblInfDescrizione"), "Web update") << "the caption keeps its own text";
    std::vector<std::string> scritte = fixtures::RigheAttivita(registro);
    // Drops the lines from before the loop. The minimum keeps erase within the vector if the log
    // has become shorter, so the comparison fails in the normal way.
    scritte.erase(scritte.begin(), scritte.begin() + std::min(giaScritte, std::ssize(scritte)));
    EXPECT_EQ(scritte, fixtures::RigheAttivitaAttese());
}

}  // namespace
}  // namespace ui
