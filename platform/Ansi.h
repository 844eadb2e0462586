#pragma once

#include <string>
#include <string_view>

namespace platform::Ansi {

/// Stands for the system's ANSI code page: the conversion that every "A" entry point makes.
/// The program's text is UTF-8; INI files, registry values and the encryption work on ANSI bytes.

/// Selects the code page by its iconv name (default "WINDOWS-1252"). Returns false, keeping the
/// previous one, when iconv does not know the name.
bool SetCodePage(const std::string& name);
const std::string& CodePage();

/// UTF-8 to ANSI bytes; a character with no ANSI code, or an invalid UTF-8 byte, becomes "?".
/// In a code page of one byte a character, a C1 control character (U+0080 to U+009F) that it
/// does not hold becomes the byte of its value, as Windows converts it.
std::string FromUtf8(std::string_view utf8);
/// ANSI bytes to UTF-8; in a code page of one byte a character, a byte from 80 to 9F that it
/// leaves undefined becomes the C1 control character of its value, so that it converts back
/// to itself; any other byte the code page cannot convert becomes "?". Code pages of several
/// bytes a character (UTF-8, the double-byte ones) convert whole characters.
std::string ToUtf8(std::string_view ansi);

}  // namespace platform::Ansi
