/*
 * DecodeUtf8 reads one character and reports how far to move on; CodePoints repeats it over a
 * whole text and gives up at the first invalid one, and IsValidUtf8 only asks whether CodePoints
 * succeeded. The other functions work byte by byte on ASCII rules of their own, so the locale
 * cannot change their results.
 */
#include "platform/Text.h"

#include <algorithm>
#include <charconv>

namespace platform::Text {

namespace {

constexpr int32_t kHighestPort = 65535;

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, lead, true};
    // The first continuation byte's range depends on the lead byte: that is what rules out
    // overlong forms, surrogates and values above U+10FFFF without decoding first.
    size_t length = 0;
    // The range allowed for the next continuation byte.
    unsigned char low = 0x80, high = 0xBF;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        // E0 A0 80 is U+0800, the first character that needs three bytes; a lower second byte
        // would be overlong.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 80 would be the surrogate U+D800.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        // F4 8F BF BF is U+10FFFF, the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    for (size_t k = 1; k < length; ++k) {
        // The first k bytes were good, so they are the length to skip: E2 82 41 gives 2, and
        // reading resumes at 41. The size test comes first to keep byte(k) inside the text.
        if (at + k >= text.size() || byte(k) < low || byte(k) > high) return {k, 0xFFFD, false};
        // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {length, codePoint, true};
}

bool IsValidUtf8(std::string_view text) { return CodePoints(text).has_value(); }

std::optional<std::u32string> CodePoints(std::string_view text) {
    std::u32string codePoints;
    for (size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8(text, at);
        if (!c.valid) return std::nullopt;
        codePoints += c.codePoint;
        at += c.length;
    }
    return codePoints;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

std::string LowerAscii(std::string text) {
    for (char& c : text) c = FoldAscii(c);
    return text;
}

std::string_view Trim(std::string_view text, std::string_view characters) {
    const size_t first = text.find_first_not_of(characters);
    // Without this exit, substr would get npos as its start and throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::optional<int32_t> ParsePort(std::string_view text) {
    // from_chars would accept a leading minus, so the digits are checked first.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsAsciiDigit)) return std::nullopt;
    int32_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // A number too large for int32_t comes back as an error, not as a wrapped value.
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > kHighestPort) {
        return std::nullopt;
    }
    return port;
}

}  // namespace platform::Text
