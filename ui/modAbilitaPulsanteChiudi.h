#pragma once

#include <cstdint>
#include <string>

class QWidget;

/// Greys out and re-enables the Close item of a window's system menu, and with it the window's
/// close button, so that a run cannot be closed by the user midway.
namespace ui::modAbilitaPulsanteChiudi {

/// The identifier under which the Close item is parked while disabled.
inline constexpr int32_t kIdChiudiDisabilitato = -10;
/// Number of the errors raised here (the base of application-defined automation errors).
inline constexpr int32_t kNumeroErrore = -2147221504;

/// EnableSystemMenuItem(hWnd, SC_CLOSE, -10, Enable, "EnableCloseButton").
void EnableCloseButton(QWidget* hWnd, bool Enable);

/// Enabling moves the item found under `DisabledId` back to `EnabledId` and clears its grayed
/// and disabled bits; disabling does the reverse. Throws platform::VqErrore kNumeroErrore with
/// source "modCloseBtn::" + ProcName and a description of that text followed by
/// "() - Invalid Window Handle" (`hWnd` is no top-level window), "() - Menu Item Not Found"
/// (already in that state: nothing changes), "() - Error encountered changing ID" or
/// "() - Error encountered changing state" (the steps before stay done).
void EnableSystemMenuItem(QWidget* hWnd, int32_t EnabledId, int32_t DisabledId, bool Enable,
                          const std::string& ProcName);

}  // namespace ui::modAbilitaPulsanteChiudi
