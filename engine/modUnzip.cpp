/*
 * Unpacks an archive by driving one component through its actions: count the members, then
 * describe and extract them one by one. The component carries the state between the steps, so
 * their order matters.
 */
#include "engine/modUnzip.h"

namespace engine::modUnzip {

using platform::UnzipComponent;

int32_t ScompattaArchivio(UnzipComponent& componente, const std::string& archivio, const std::string& destinazione) {
    ReimpostaOpzioniUnzip(componente);
    componente.ArchiveFile("\"" + archivio + "\"");  // quoted, so that names with blanks work
    componente.Destination(destinazione);
    componente.Action(UnzipComponent::kActionCount);
    // A failed count skips the loop, and its error code is what the caller gets.
    if (componente.ErrorCode() == UnzipComponent::kErrorNone) {
        const int32_t membri = componente.MemberCount();
        for (int32_t indice = 0; indice < membri; ++indice) {
            componente.MemberIndex(indice);
            componente.Action(UnzipComponent::kActionDescribe);
            // Folders are made as their files come out, never on their own.
            if (componente.MemberAttributes() & UnzipComponent::kAttributeDirectory) continue;
            componente.Action(UnzipComponent::kActionExtract);
            // Stopping at once keeps this code for the return, before another action can replace
            // it.
            if (componente.ErrorCode() != UnzipComponent::kErrorNone) break;
        }
    }
    return componente.ErrorCode();
}

void ReimpostaOpzioniUnzip(UnzipComponent& componente) { componente.ResetOptions(); }

}  // namespace engine::modUnzip
