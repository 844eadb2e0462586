#pragma once

#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "support/VqFileIni.h"
#include "support/VqRnWebUpdateResDll.h"

namespace support {

/// The program-wide file-system object; gobjResDll lives beside its class.
extern std::shared_ptr<platform::FileSystem> gobjFso;
/// The program-wide INI access object, keyed for the encrypted values.
extern std::shared_ptr<VqFileIni> gobjFileIni;

/// Creates the three shared objects anew, replacing the ones in place; the INI object gets
/// `chiaveIni` as its key and `semeGeneratore` as the seed of its encryption.
void CreaOggettiCondivisi(const std::string& chiaveIni, int16_t semeGeneratore);
/// Releases the three shared references; an object ends when its last holder lets it go.
void RilasciaOggettiCondivisi();

}  // namespace support
