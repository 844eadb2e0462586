#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// The fixed file version of a Windows executable or library: the VS_FIXEDFILEINFO of its
/// RT_VERSION resource, as GetFileVersionInfo and VerQueryValue("\") give it.
struct PeFileVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Build = 0;
    uint16_t Revision = 0;

    /// "major.minor.build.revision" in decimal, as Windows Installer's FileVersion writes it.
    std::string Text() const;
};

namespace PeVersion {

/// Reads the file version from the PE resource directory of the file at `path` (PE32 and
/// PE32+): the version resource named 1, as GetFileVersionInfo looks it up, in its first
/// language.
/// std::nullopt when the file is missing or not a regular file, is not a PE image, has no
/// version resource, or is malformed anywhere on the way: every offset is checked against the
/// file before it is followed.
std::optional<PeFileVersion> Read(const std::string& path);

}  // namespace PeVersion

}  // namespace platform
