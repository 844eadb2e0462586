#pragma once

#include <string>

/// Stands for the run-time's App.Path and GetModuleFileName: where the running program lives.
namespace platform::ProgramPath {

/// The real path of the running executable (symbolic links resolved), "" when unknown.
std::string ExecutableFile();
/// The folder of the running executable, without a trailing separator; "" when unknown.
std::string ProgramFolder();

}  // namespace platform::ProgramPath
