#include "platform/Ansi.h"

#include "platform/Text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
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

// In a code page of one byte a character, the bytes 80 to 9F that it leaves undefined (81, 8D,
// 8F, 90 and 9D in Windows-1252) stand for the C1 control characters of the same value, both
// ways, as Windows converts them, so that a name holding one reads back as it was listed.
// The code page is probed once, with one handle, the first time a conversion needs it.
class ControlliC1 {
public:
    explicit ControlliC1(const std::string& pagina) : pagina_(pagina) {}

    std::optional<std::string> Per(std::string_view carattere, bool fromUtf8) {
        unsigned char byte = 0;
        if (fromUtf8) {
            const Text::Utf8Char c = Text::DecodeUtf8(carattere, 0);
            if (!c.valid || c.codePoint < 0x80 || c.codePoint > 0x9F) return std::nullopt;
            byte = static_cast<unsigned char>(c.codePoint);
        } else {
            byte = static_cast<unsigned char>(carattere.front());
            if (byte < 0x80 || byte > 0x9F) return std::nullopt;
        }
        if (!Tabella()[byte - 0x80]) return std::nullopt;
        if (fromUtf8) return std::string(1, static_cast<char>(byte));
        return std::string{static_cast<char>(0xC2), static_cast<char>(byte)};
    }

private:
    // Which of the bytes 80 to 9F stand for their C1 control: none in a code page where some
    // byte starts a longer character.
    const std::array<bool, 0x20>& Tabella() {
        if (tabella_) return *tabella_;
        tabella_.emplace();
        IconvHandle cd = Open("UTF-8", pagina_);
        if (!cd) return *tabella_;
        std::array<int, 0x80> esiti{};
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            esiti[byte - 0x80] = ByteSolo(static_cast<iconv_t>(cd.get()), static_cast<unsigned char>(byte));
            if (esiti[byte - 0x80] == EINVAL) return *tabella_;
        }
        for (int k = 0; k < 0x20; ++k) (*tabella_)[k] = esiti[k] == EILSEQ;
        return *tabella_;
    }

    // What the code page makes of the single byte `byte`: a character (0), none (EILSEQ), or
    // the start of a longer one (EINVAL).
    static int ByteSolo(iconv_t cd, unsigned char byte) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char ingresso = static_cast<char>(byte);
        char* in = &ingresso;
        size_t inLeft = 1;
        char buffer[8];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0) return 0;
        return errno == EINVAL ? EINVAL : EILSEQ;
    }

    const std::string& pagina_;
    std::optional<std::array<bool, 0x20>> tabella_;
};

// Converts the whole text at once, so that a code page of several bytes a character (UTF-8,
// the double-byte ones) converts as it should; a character the target cannot take, or bytes
// that make no character of the source, cost one "?" each, no more.
std::string Convert(std::string_view input, const std::string& to, const std::string& from,
                    bool fromUtf8) {
    IconvHandle cd = Open(to, from);
    if (!cd) return std::string(input);
    const auto handle = static_cast<iconv_t>(cd.get());
    ControlliC1 controlli(fromUtf8 ? to : from);
    std::string out;
    out.reserve(input.size());
    size_t i = 0;
    while (i < input.size()) {
        char buffer[256];
        char* in = const_cast<char*>(input.data() + i);
        size_t inLeft = input.size() - i;
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t esito = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        const int errore = errno;
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        i = input.size() - inLeft;
        if (esito != static_cast<size_t>(-1) || errore == E2BIG) continue;
        // A character that cannot be converted: a UTF-8 one whole, else one byte.
        size_t len = 1;
        if (fromUtf8) {
            const Text::Utf8Char c = Text::DecodeUtf8(input, i);
            if (c.valid) len = c.length;
        }
        out += controlli.Per(input.substr(i, len), fromUtf8).value_or("?");
        i += len;
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    // A stateful target (ISO-2022) closes its last shift.
    char buffer[16];
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(handle, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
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
