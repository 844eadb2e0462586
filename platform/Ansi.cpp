#include "platform/Ansi.h"

#include "platform/Text.h"

#include <iconv.h>

#include <memory>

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
            out += '?';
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
