#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The standard base64 alphabet of RFC 4648 with "=" padding, as keys and signatures are
/// handed around in text.
namespace Base64 {

std::string Encode(std::string_view bytes);
/// The bytes of `text`, or nothing unless it is strict base64: only the alphabet, a length
/// that is a multiple of four, padding only at the end, no unused bits set.
std::optional<std::string> Decode(std::string_view text);

}  // namespace Base64

}  // namespace platform
