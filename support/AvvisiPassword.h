#pragma once

#include <string>

namespace support {

// The warnings about the passwords stored in the two INI files, shared by the deployment
// settings and the configuration's connection fields. None holds a secret.

/// `chiave` (HttpPassword, ProxyPassword) holds a value that the deployment's ChiaveIni does
/// not decrypt: it is ignored.
std::string AvvisoNonDecifrabile(const std::string& chiave);

/// The warning for `file`, which holds a password, when every user may read it; "" when only
/// its owner and group may, or when its mode cannot be read.
std::string AvvisoFileLeggibile(const std::string& file);

}  // namespace support
