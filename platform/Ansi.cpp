#include "platform/Ansi.h"

#include "platform/Text.h"

#include <iconv.h>

#include <memory>
#include <optional>

namespace platform::Ansi {

namespace {

std::string& Current() {
    static std::string codePage = "WINDOWS-1252";
    return codePage;
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle Open(const std::string& to, const std::string& from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return IconvHandle(cd);
}

// Whether the code page `pagina` gives a character for the single byte `byte`.
bool ByteDefinito(const std::string& pagina, unsigned char byte) {
    IconvHandle cd = Open("UTF-8", pagina);
    if (!cd) return false;
    char ingresso = static_cast<char>(byte);
    char* in = &ingresso;
    size_t inLeft = 1;
    char buffer[8];
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    return iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
           inLeft == 0;
}

// The bytes 80 to 9F that a code page leaves undefined (81, 8D, 8F, 90 and 9D in Windows-1252)
// stand for the C1 control characters of the same value, both ways, as Windows converts them,
// so that a name holding one reads back under the name it was listed with.
std::optional<std::string> ControlloC1(std::string_view carattere, bool fromUtf8, const std::string& pagina) {
    unsigned char byte = 0;
    if (fromUtf8) {
        const Text::Utf8Char c = Text::DecodeUtf8(carattere, 0);
        if (!c.valid || c.codePoint < 0x80 || c.codePoint > 0x9F) return std::nullopt;
        byte = static_cast<unsigned char>(c.codePoint);
    } else {
        byte = static_cast<unsigned char>(carattere.front());
        if (byte < 0x80 || byte > 0x9F) return std::nullopt;
    }
    if (ByteDefinito(pagina, byte)) return std::nullopt;
    if (fromUtf8) return std::string(1, static_cast<char>(byte));
    return std::string{static_cast<char>(0xC2), static_cast<char>(byte)};
}

// Converts character by character so that one unmappable character costs one "?", no more.
std::string Convert(std::string_view input, const std::string& to, const std::string& from,
                    bool fromUtf8) {
    IconvHandle cd = Open(to, from);
    if (!cd) return std::string(input);
    std::string out;
    out.reserve(input.size());
    size_t i = 0;
    while (i < input.size()) {
        // An ANSI character is one byte, and so is a byte that starts no valid UTF-8
        // character: iconv refuses it alone, so it costs its own "?".
        size_t len = 1;
        if (fromUtf8) {
            const Text::Utf8Char c = Text::DecodeUtf8(input, i);
            if (c.valid) len = c.length;
        }
        char buffer[8];
        char* in = const_cast<char*>(input.data() + i);
        size_t inLeft = len;
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);
        if (iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            inLeft != 0) {
            out += ControlloC1(input.substr(i, len), fromUtf8, fromUtf8 ? to : from).value_or("?");
            i += len;
            continue;
        }
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        i += len;
    }
    return out;
}

}  // namespace

bool SetCodePage(const std::string& name) {
    if (!Open("UTF-8", name)) return false;
    Current() = name;
    return true;
}

const std::string& CodePage() { return Current(); }

std::string FromUtf8(std::string_view utf8) { return Convert(utf8, Current(), "UTF-8", true); }

std::string ToUtf8(std::string_view ansi) { return Convert(ansi, "UTF-8", Current(), false); }

}  // namespace platform::Ansi
