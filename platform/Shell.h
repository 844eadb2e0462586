#pragma once

#include <span>
#include <string>

/// Stands for the session services behind the restart of Windows (ExitWindowsEx, the shutdown
/// privilege, the version query) and for starting a helper program as CreateProcess does. On
/// Linux the system's own policy decides who may restart: the restart is a configured command.
namespace platform::Shell {

/// Starts `commandLine` without a shell and without waiting: the line is split on blanks (no
/// quoting, no expansion), the first word is the program, looked up on PATH when it has no
/// "/". `input`, when not empty, is what the program reads on its standard input; otherwise it
/// inherits the caller's. The program is reaped when it ends. False when nothing was started
/// (an empty line, a program that cannot be run).
bool Start(const std::string& commandLine, std::span<const unsigned char> input = {});

/// GetVersionEx's platform is the NT family: never, here.
bool IsWindowsNT();

/// AdjustTokenPrivileges with SeShutdownPrivilege: nothing to enable here.
void EnableShutdownPrivilege();

}  // namespace platform::Shell
