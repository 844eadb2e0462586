#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fixtures/TempDir.h"

namespace support {

/// Tests under the regional rules of real locales. The image carries only C, so the suite
/// builds it_IT, en_US and de_DE (UTF-8) with localedef in a temporary folder; a test switches
/// LC_NUMERIC and LC_TIME with USA_LOCALE and is skipped when the locale could not be built.
/// C is restored after each test.
class LocaliDiProva : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    /// Switches LC_NUMERIC and LC_TIME; false when the locale could not be built.
    static bool Usa(const char* nome);

private:
    static inline std::unique_ptr<fixtures::TempDir> cartella_;
};

#define USA_LOCALE(nome) \
    if (!Usa(nome)) GTEST_SKIP() << "locale " << nome << " not available"

}  // namespace support
