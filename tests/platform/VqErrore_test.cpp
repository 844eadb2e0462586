#include <gtest/gtest.h>

#include "platform/VqErrore.h"

namespace platform {
namespace {

TEST(VqErrore, CarriesNumberSourceAndOwnOrStandardDescription) {
    const VqErrore own(5, "Sorgente", "There is no item with the key 7.");
    EXPECT_EQ(own.Numero(), 5);
    EXPECT_EQ(own.Sorgente(), "Sorgente");
    EXPECT_EQ(own.Descrizione(), "There is no item with the key 7.");
    EXPECT_STREQ(own.what(), "There is no item with the key 7.");

    const VqErrore standard(9, "Sorgente");
    EXPECT_EQ(standard.Descrizione(), "Subscript out of range");
}

TEST(ErroreCorrente, RecordsAndClears) {
    ErroreCorrente().Registra(VqErrore(48, "Lib"));
    EXPECT_EQ(ErroreCorrente().Numero, 48);
    EXPECT_EQ(ErroreCorrente().Descrizione, "Error in loading DLL");
    ErroreCorrente().Clear();
    EXPECT_EQ(ErroreCorrente().Numero, 0);
    EXPECT_EQ(ErroreCorrente().Sorgente, "");
}

}  // namespace
}  // namespace platform
