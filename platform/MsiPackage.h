#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform::MsiPackage {

/// Stands for the part of Windows Installer that opens an installer package (.msi) for
/// inspection: reads every row of its Property table (SELECT `Property`,`Value` FROM
/// `Property`) with libmsi. Property names are case-sensitive, as in the package.
///
/// std::nullopt when the file is missing, is not a readable package, or has no Property table.
/// libmsi can crash on a damaged package, so the reading runs in a short-lived child process:
/// a package that crashes it, or that keeps it busy past a minute, fails like any other bad
/// package and the caller carries on.
std::optional<std::map<std::string, std::string>> ReadProperties(const std::string& path);

}  // namespace platform::MsiPackage
