/*
 * Pins the text that Avanzamento writes to a stream in its two modes. With the second argument
 * false each change of activity is a line of its own; with true one line is redrawn, from a
 * carriage return to the escape sequence that clears the rest of the row. The tests compare the
 * whole output, so a redraw too many or too few fails them.
 */
#include "cli/Avanzamento.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cli {
namespace {

// The two Download calls, the repeated activity 2, activity 0 and Chiudi add nothing: five calls
// after the second activity leave the two lines as they are.
TEST(Avanzamento, OutsideATerminalEachActivityChangeIsOneLine) {
    std::ostringstream uscita;
    Avanzamento avanzamento(uscita, false);
    avanzamento.Attivita(1, "Inizializzazione download in corso...");
    avanzamento.Attivita(2, "Connessione al sito web in corso...");
    avanzamento.Download(10, 5);
    avanzamento.Download(10, 10);
    avanzamento.Attivita(2, "Connessione al sito web in corso...");
    avanzamento.Attivita(0, "Nessuna");
    avanzamento.Chiudi();
    EXPECT_EQ(uscita.str(), "Inizializzazione download in corso...\nConnessione al sito web in corso...\n");
}

// 120 of 1500 KB is 8 percent, and 8 percent of the bar's 20 cells is 1.6, drawn as one. Activity
// 0 only ends the line.
TEST(Avanzamento, OnATerminalOneLineIsRedrawnWithKilobytesAndABar) {
    std::ostringstream uscita;
    Avanzamento avanzamento(uscita, true);
    avanzamento.Attivita(8, "Download del modulo");
    avanzamento.Download(1500, 120);
    avanzamento.Download(1500, 120);  // nothing new: nothing drawn
    avanzamento.Attivita(0, "Nessuna");
    EXPECT_EQ(uscita.str(),
              "\rDownload del modulo\x1b[K"
              "\rDownload del modulo  120 KB di 1500 KB [#-------------------] 8%\x1b[K"
              "\n");
}

TEST(Avanzamento, ANoteIsALineOfItsOwnAndTheProgressLineComesBackUnderIt) {
    std::ostringstream terminale;
    Avanzamento suTerminale(terminale, true);
    suTerminale.Attivita(8, "Download del modulo");
    suTerminale.Download(1500, 120);
    // The note is drawn over the progress line and ends with a line feed; the last progress line
    // is then drawn again below it.
    suTerminale.Nota("nuovo tentativo 1 di 3");
    EXPECT_EQ(terminale.str(),
              "\rDownload del modulo\x1b[K"
              "\rDownload del modulo  120 KB di 1500 KB [#-------------------] 8%\x1b[K"
              "\rnuovo tentativo 1 di 3\x1b[K\n"
              "\rDownload del modulo  120 KB di 1500 KB [#-------------------] 8%\x1b[K");

    std::ostringstream file;
    Avanzamento suFile(file, false);
    suFile.Attivita(8, "Download del modulo");
    suFile.Nota("nuovo tentativo 1 di 3");
    EXPECT_EQ(file.str(), "Download del modulo\nnuovo tentativo 1 di 3\n");
}

TEST(Avanzamento, TheBarAndThePercentageStayEmptyWhileNothingOfTheTransferIsKnown) {
    struct Caso {
        const char* nome;
        int32_t totaleKB, kbScaricati;
        const char* kilobyteEBarra;
    };
    // The bar follows the percentage: 1 of 3 is 33 percent, and 6.6 of 20 cells are drawn as 6.
    // With an unknown size the 3 KB received exceed the total of 0, hence 100.
    const Caso casi[] = {
        {"a server still silent before the body", 0, 0, "0 KB di 0 KB [--------------------] 0%"},
        {"a body of unknown size", 0, 3, "3 KB di 0 KB [####################] 100%"},
        {"nothing received of a known size", 2000, 0, "0 KB di 2000 KB [--------------------] 0%"},
        {"a third", 3, 1, "1 KB di 3 KB [######--------------] 33%"},
        {"all of it", 1500, 1500, "1500 KB di 1500 KB [####################] 100%"},
    };
    for (const Caso& caso : casi) {
        std::ostringstream uscita;
        Avanzamento avanzamento(uscita, true);
        avanzamento.Attivita(2, "Connessione");
        avanzamento.Download(caso.totaleKB, caso.kbScaricati);
        EXPECT_EQ(uscita.str(), std::string("\rConnessione\x1b[K\rConnessione  ") + caso.kilobyteEBarra + "\x1b[K")
            << caso.nome;
    }
}

TEST(Avanzamento, TheRedrawnLineNeverWraps) {
    std::ostringstream uscita;
    // A width of 21 leaves 20 columns for text, and the expected line is exactly 20 characters
    // long.
    Avanzamento avanzamento(uscita, true, 21);
    avanzamento.Attivita(10, "Scompattazione è più lunga della riga");
    EXPECT_EQ(uscita.str(), "\rScompattazione è più\x1b[K");
    // Columns are counted in characters, not bytes: each of these letters takes two bytes in
    // UTF-8.
    EXPECT_EQ(TagliaColonne("àèìòù", 3), "àèì");
    EXPECT_EQ(TagliaColonne("abc", 10), "abc");
    // A broken sequence is one column and is never split.
    EXPECT_EQ(TagliaColonne("\xE2\x82" "abc", 2), "\xE2\x82" "a");
    // Each stray continuation byte counts as a column of its own, so two columns are the letter
    // and the first of them.
    EXPECT_EQ(TagliaColonne("a\x80\x80" "bc", 2), "a\x80");
}

}  // namespace
}  // namespace cli
