#pragma once

#include "support/Distribuzione.h"

/// The restart of the machine that the window offers after a server package came.
namespace support::modWindowsShutDown {

/// Asks the system to restart, forcing applications to close when `Force` is true: starts the
/// command ComandoRiavvio, or ComandoRiavvioForzato when forced, of `Impostazioni`, without a
/// shell, and returns at once. Reports nothing: a command that cannot start, or a restart the
/// system refuses, simply has no effect.
void RestartWindows(bool Force, const ImpostazioniDistribuzione& Impostazioni);

/// Always false here: the shutdown privilege is a Windows NT matter.
bool IsWindowsNT();
/// Does nothing: the system's own policy decides who may restart.
void EnableShutdownPrivilege();

}  // namespace support::modWindowsShutDown
