#pragma once

#include <cstdint>
#include <string>

#include "platform/UnzipComponent.h"

namespace engine::modUnzip {

/// Extracts every file member of `archivio` into `destinazione` with `componente` and returns
/// the component's error code of the last action, 0 when the whole archive came out.
int32_t ScompattaArchivio(platform::UnzipComponent& componente, const std::string& archivio,
                          const std::string& destinazione);

/// Puts every option of the component back to its default, so that no archive's settings
/// reach the next one.
void ReimpostaOpzioniUnzip(platform::UnzipComponent& componente);

}  // namespace engine::modUnzip
