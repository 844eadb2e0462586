#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The small text rules that several layers share: reading UTF-8 one character at a time,
/// comparing names without case, lowering ASCII letters, trimming blanks and reading a port number. Each is written
/// once here so that every caller agrees on what counts as valid.
namespace platform::Text {

/// One character read from UTF-8 text.
struct Utf8Char {
    /// Bytes taken. For a valid character, its whole sequence (1 to 4). Otherwise the longest
    /// start of a well-formed sequence found there, at least 1, so that reading resumes right
    /// after it and each broken sequence counts once.
    size_t length = 1;
    /// The code point; U+FFFD when the bytes are not valid.
    char32_t codePoint = 0xFFFD;
    bool valid = false;
};

/// Reads the character that starts at byte `at` (which must be inside `text`). Strict, as the
/// Unicode standard defines well-formed UTF-8: an overlong form, an encoded surrogate
/// (U+D800 to U+DFFF), a value above U+10FFFF, a stray continuation byte, a byte that never
/// occurs in UTF-8 (C0, C1, F5 to FF) and a sequence cut short are all invalid.
Utf8Char DecodeUtf8(std::string_view text, size_t at);

/// Whether the whole of `text` is well-formed UTF-8 (DecodeUtf8's rules); "" is.
bool IsValidUtf8(std::string_view text);

/// The code points of `text`, or nullopt when any of it is not well-formed UTF-8.
std::optional<std::u32string> CodePoints(std::string_view text);

/// Whether `a` and `b` are equal once the ASCII letters A-Z are taken as a-z. Every other
/// byte, UTF-8 letters included, must match exactly; the locale plays no part.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);

/// `text` with the ASCII letters A-Z as a-z and every other byte as it was; no locale.
std::string LowerAscii(std::string text);

/// What Trim removes unless told otherwise: the blank (U+0020) and the horizontal tab (U+0009).
inline constexpr std::string_view kBlanks = " \t";

/// `text` without the leading and trailing bytes that occur in `characters`.
std::string_view Trim(std::string_view text, std::string_view characters = kBlanks);

/// A TCP port from its text: only the ASCII digits of a whole number from 1 to 65535 (leading
/// zeros allowed). A sign, a blank anywhere, a fraction or any other character gives nullopt;
/// a caller whose text may carry blanks around the number trims it first.
std::optional<int32_t> ParsePort(std::string_view text);

}  // namespace platform::Text
