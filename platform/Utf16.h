#pragma once

#include <string>
#include <string_view>

namespace platform::Utf16 {

/// Stands for MultiByteToWideChar / WideCharToMultiByte with CP_UTF8: the conversion between
/// the program's UTF-8 text and the UTF-16 that Windows resources and wide APIs hold.
/// Neither direction fails: whatever cannot be converted becomes U+FFFD.

/// UTF-16 to UTF-8; a lone or misplaced surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

/// UTF-8 to UTF-16; each maximal invalid sequence (stray continuation byte, overlong form,
/// encoded surrogate, value above U+10FFFF, cut-off sequence) becomes one U+FFFD.
std::u16string FromUtf8(std::string_view utf8);

}  // namespace platform::Utf16
