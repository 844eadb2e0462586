/*
 * Empties a folder but keeps the folder itself.
 */
#include "engine/modPulituraAmbiente.h"


namespace engine::modPulituraAmbiente {

void SvuotaCartella(const platform::FileSystem& fso, const std::string& cartella, bool sottocartelle) {
    if (!fso.FolderExists(cartella)) return;
    const platform::Folder contenuto = fso.GetFolder(cartella);
    // A throw here ends the run: files already deleted stay deleted, and the subfolders are not
    // touched.
    for (const auto& file : contenuto.Files()) fso.DeleteFile(file, true);
    if (!sottocartelle) return;
    for (const auto& sottocartella : contenuto.SubFolders()) fso.DeleteFolder(sottocartella, true);
}

}  // namespace engine::modPulituraAmbiente
