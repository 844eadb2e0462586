#pragma once

#include <string>
#include <string_view>

namespace support {

/// The folder of the two INI files (VqRnDistribuzione.ini, and VqRnConfigurazione.ini when no
/// option names one): `fissata` when the build fixed one, as the system package does with
/// /etc/vqrn-webupdate so that the programs in /usr/bin find their settings where the package
/// keeps them; otherwise `cartellaProgramma`, the folder an install with cmake --install puts
/// both programs and their files in.
std::string CartellaImpostazioni(std::string_view fissata, const std::string& cartellaProgramma);

/// This build's folder of the INI files.
std::string CartellaImpostazioni();

}  // namespace support
