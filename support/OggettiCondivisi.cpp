#include "support/OggettiCondivisi.h"

namespace support {

std::shared_ptr<platform::FileSystem> gobjFso;
std::shared_ptr<VqFileIni> gobjFileIni;

void CreaOggettiCondivisi(const std::string& chiaveIni, int16_t semeGeneratore) {
    gobjFso = std::make_shared<platform::FileSystem>();
    gobjResDll = std::make_shared<VqRnWebUpdateResDll>();
    gobjFileIni = std::make_shared<VqFileIni>(semeGeneratore);
    gobjFileIni->KeyString(chiaveIni);
}

void RilasciaOggettiCondivisi() {
    gobjResDll.reset();
    gobjFileIni.reset();
    gobjFso.reset();
}

}  // namespace support
