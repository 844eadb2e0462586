#pragma once

#include <string>

/// The version shapes the engine compares. Every function answers "" for a version that cannot
/// be determined: too few fields, or a field that is not a 32-bit whole number.
namespace engine::Versioni {

/// Installer version a.b.c as "aaaa.bbbb.0000.cccc" (extended) or "a.b.c" (plain).
std::string VersioneProdotto(const std::string& versioneInstaller, bool estesa);

/// File version a.b.c.d as "aaaa.bbbb.cccc.dddd".
std::string VersioneFileEstesa(const std::string& versioneFile);

/// Groups 1, 2 and 4 of an extended version, without leading zeros: "0002.0001.0000.0015" gives
/// "2.1.15".
std::string VersioneBreve(const std::string& versioneEstesa);

}  // namespace engine::Versioni
