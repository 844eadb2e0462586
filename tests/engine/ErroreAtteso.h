#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/VqErrore.h"

namespace engine {

/// Runs `chiamata` and expects the program's own error: `numero`, the application title as
/// source, and a description that `descrizione` accepts.
inline void AttendiErrore(int32_t numero, const std::function<void()>& chiamata,
                          const ::testing::Matcher<const std::string&>& descrizione) {
    try {
        chiamata();
        ADD_FAILURE() << "no error " << numero;
    } catch (const platform::VqErrore& e) {
        EXPECT_EQ(e.Numero(), numero);
        EXPECT_EQ(e.Sorgente(), platform::TitoloApplicazione());
        EXPECT_THAT(e.Descrizione(), descrizione);
    }
}

/// The same with the run-time's standard text for `numero` as the description.
inline void AttendiErrore(int32_t numero, const std::function<void()>& chiamata) {
    AttendiErrore(numero, chiamata, ::testing::Eq(platform::DescrizioneStandard(numero)));
}

}  // namespace engine
