/*
 * Expands variable references in one pass from left to right, copying everything else as it
 * stands. Only the input is scanned, so a "%" or "$" inside a variable's value is not expanded
 * again.
 */
#include "platform/Environment.h"

#include <cctype>
#include <cstdlib>

namespace platform::Environment {

namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// An empty name counts as unknown, so "%%" stays as written and "${}" gives nothing.
const char* Lookup(const std::string& name) { return name.empty() ? nullptr : std::getenv(name.c_str()); }

}  // namespace

std::string ExpandStrings(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '%') {
            const size_t close = text.find('%', i + 1);
            if (close != std::string::npos) {
                const std::string name = text.substr(i + 1, close - i - 1);
                if (const char* value = Lookup(name)) {
                    out += value;
                    i = close + 1;
                    continue;
                }
                // Unknown: keep the first "%" and look again from the second, as Windows does.
                out.append(text, i, close - i);
                // The second "%" may open a reference of its own: with HOME set to /root,
                // "100%%HOME%" becomes "100%/root".
                i = close;
                continue;
            }
        } else if (c == '$' && i + 1 < text.size()) {
            if (text[i + 1] == '{') {
                const size_t close = text.find('}', i + 2);
                // Without a closing brace the "$" is copied like any other character.
                if (close != std::string::npos) {
                    if (const char* value = Lookup(text.substr(i + 2, close - i - 2))) out += value;
                    i = close + 1;
                    continue;
                }
            } else if (IsNameChar(text[i + 1]) && !std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                // The name is the longest run of name characters, so "$HOME_DIR" looks up
                // HOME_DIR, not HOME.
                size_t end = i + 1;
                while (end < text.size() && IsNameChar(text[end])) ++end;
                if (const char* value = Lookup(text.substr(i + 1, end - i - 1))) out += value;
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace platform::Environment
