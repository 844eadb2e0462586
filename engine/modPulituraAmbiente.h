#pragma once

#include <string>

#include "platform/FileSystem.h"

namespace engine::modPulituraAmbiente {

/// Deletes every file in `cartella`, read-only ones included, and with `sottocartelle` every
/// subfolder with its content. A missing folder is left alone. Throws the file system's
/// VqErrore when something cannot be deleted.
void SvuotaCartella(const platform::FileSystem& fso, const std::string& cartella, bool sottocartelle);

}  // namespace engine::modPulituraAmbiente
