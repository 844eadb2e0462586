#include "cli/Avanzamento.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cli {
namespace {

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

TEST(Avanzamento, OnATerminalOneLineIsRedrawnWithKilobytesAndABar) {
    std::ostringstream uscita;
    Avanzamento avanzamento(uscita, true);
    avanzamento.Attivita(8, "Download del modulo");
    avanzamento.Download(1500, 120);
    avanzamento.Download(1500, 120);  // nothing new: nothing drawn
    avanzamento.Download(0, 0);
    avanzamento.Attivita(0, "Nessuna");
    EXPECT_EQ(uscita.str(),
              "\rDownload del modulo\x1b[K"
              "\rDownload del modulo  120 KB di 1500 KB [#-------------------] 8%\x1b[K"
              "\rDownload del modulo  0 KB di 0 KB [####################] 100%\x1b[K"
              "\n");
}

TEST(Avanzamento, TheRedrawnLineNeverWraps) {
    std::ostringstream uscita;
    Avanzamento avanzamento(uscita, true, 21);
    avanzamento.Attivita(10, "Scompattazione è più lunga della riga");
    EXPECT_EQ(uscita.str(), "\rScompattazione è più\x1b[K");
    EXPECT_EQ(TagliaColonne("àèìòù", 3), "àèì");
    EXPECT_EQ(TagliaColonne("abc", 10), "abc");
    // A broken sequence is one column and is never split.
    EXPECT_EQ(TagliaColonne("\xE2\x82" "abc", 2), "\xE2\x82" "a");
    EXPECT_EQ(TagliaColonne("a\x80\x80" "bc", 2), "a\x80");
}

}  // namespace
}  // namespace cli
