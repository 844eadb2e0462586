/*
 * Switches a system menu item between two identifiers, so that the identifier itself records
 * whether the item is enabled. EnableCloseButton supplies the pair for Close; EnableSystemMenuItem
 * finds, renames and restyles the item in that order, and a failed step leaves through Fallisci.
 */
#include "ui/modAbilitaPulsanteChiudi.h"

#include <QWidget>

#include "platform/VqErrore.h"
#include "ui/SystemMenu.h"

namespace ui::modAbilitaPulsanteChiudi {

namespace {

[[noreturn]] void Fallisci(const std::string& ProcName, const char* finale) {
    const std::string sorgente = "modCloseBtn::" + ProcName;
    throw platform::VqErrore(kNumeroErrore, sorgente, sorgente + finale);
}

}  // namespace

void EnableCloseButton(QWidget* hWnd, bool Enable) {
    EnableSystemMenuItem(hWnd, SystemMenu::kScClose, kIdChiudiDisabilitato, Enable, "EnableCloseButton");
}

void EnableSystemMenuItem(QWidget* hWnd, int32_t EnabledId, int32_t DisabledId, bool Enable,
                          const std::string& ProcName) {
    if (hWnd == nullptr || !hWnd->isWindow()) Fallisci(ProcName, "() - Invalid Window Handle");
    SystemMenu& menu = SystemMenu::Of(*hWnd);
    // Disabling Close gives da = kScClose and a = -10, enabling the reverse; a second disable in a
    // row finds no kScClose and throws.
    const int32_t da = Enable ? DisabledId : EnabledId;
    const int32_t a = Enable ? EnabledId : DisabledId;
    uint32_t stato = 0;
    if (!menu.ItemState(da, stato)) Fallisci(ProcName, "() - Menu Item Not Found");
    if (!menu.SetItemId(da, a)) Fallisci(ProcName, "() - Error encountered changing ID");
    // Starts from the state read before the renaming, so bits outside kGrayedDisabled are kept.
    const uint32_t nuovo = Enable ? (stato & ~SystemMenu::kGrayedDisabled) : (stato | SystemMenu::kGrayedDisabled);
    // The item now answers to `a`, no longer to `da`.
    if (!menu.SetItemState(a, nuovo)) Fallisci(ProcName, "() - Error encountered changing state");
    menu.RedrawFrame();
}

}  // namespace ui::modAbilitaPulsanteChiudi
