/*
 * Starts the restart command of the deployment settings, plain or forced, and first requests the
 * shutdown privilege where platform::Shell reports a system that has one.
 */
#include "support/modWindowsShutDown.h"

#include "platform/Shell.h"

namespace support::modWindowsShutDown {

void RestartWindows(bool Force, const ImpostazioniDistribuzione& Impostazioni) {
    if (IsWindowsNT()) EnableShutdownPrivilege();
    platform::Shell::Start(Force ? Impostazioni.ComandoRiavvioForzato() : Impostazioni.ComandoRiavvio());
}

bool IsWindowsNT() { return platform::Shell::IsWindowsNT(); }

void EnableShutdownPrivilege() { platform::Shell::EnableShutdownPrivilege(); }

}  // namespace support::modWindowsShutDown
