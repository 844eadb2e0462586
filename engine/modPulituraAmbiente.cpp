#include "engine/modPulituraAmbiente.h"

#include "support/OggettiCondivisi.h"

namespace engine::modPulituraAmbiente {

void SvuotaCartella(const std::string& cartella, bool sottocartelle) {
    const platform::FileSystem& fso = *support::gobjFso;
    if (!fso.FolderExists(cartella)) return;
    const platform::Folder contenuto = fso.GetFolder(cartella);
    for (const auto& file : contenuto.Files()) fso.DeleteFile(file, true);
    if (!sottocartelle) return;
    for (const auto& sottocartella : contenuto.SubFolders()) fso.DeleteFolder(sottocartella, true);
}

}  // namespace engine::modPulituraAmbiente
