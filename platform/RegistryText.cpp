/*
 * Turns registry export text into an in-memory hive and back, and answers lookups and changes on
 * it. Parse keeps each line after the header as an entry, under the preamble or the section it
 * follows, and attaches a decoded value where the line can be read. Lookups and changes go by
 * those decoded keys and values, while Text prints only the stored lines, so a change must renew
 * both sides of an entry together. ValueLines and ParseValue are the two directions of the value
 * syntax and have to stay in step. Several sections may name one key, and the methods treat them
 * as one.
 */
#include "platform/RegistryText.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "platform/Utf16.h"

namespace platform::RegistryText {

namespace {

using RS = RegistryStore;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Read without regard to case, but written in this spelling by KeyLine.
constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";

// Export lines may end in CR LF.
std::string_view Trim(std::string_view s) { return Text::Trim(s, " \t\r"); }

// Gives at least one part, even for empty input, so callers may use front() unchecked. A separator
// at the end adds an empty last part: "a\" split at the backslash gives "a" and "".
std::vector<std::string> Split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = s.find(separator, start)) != std::string_view::npos; start = at + 1) {
        parts.emplace_back(s.substr(start, at - start));
    }
    parts.emplace_back(s.substr(start));
    return parts;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && Text::EqualsAsciiNoCase(s.substr(0, prefix.size()), prefix);
}

// Callers pass at most 8 for `maxDigits`, which is what keeps the 32-bit number from overflowing.
// "2a" gives 2 * 16 + 10 = 42; a sign, a space or an empty string gives nullopt.
std::optional<uint32_t> ParseHexNumber(std::string_view digits, size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    uint32_t number = 0;
    for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
        if (d < 0) return std::nullopt;
        number = number * 16 + static_cast<uint32_t>(d);
    }
    return number;
}

/// The hex(2) and hex(7) forms hold text as UTF-16LE, as a registry export does.
std::string ToUtf16Le(std::string_view utf8) {
    // The low byte goes first: "A" (U+0041) becomes 41 00, and a terminating zero becomes 00 00.
    std::string out;
    for (char16_t unit : Utf16::FromUtf8(utf8)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

/// An odd byte count is not UTF-16 at all.
std::optional<std::string> FromUtf16Le(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // Without the unsigned casts a byte of 0x80 or more could be sign-extended and set the
        // upper bits of the unit.
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return Utf16::ToUtf8(units);
}

char32_t Upper(char32_t c) {
    // Registry names compare without case over all of Unicode, not only ASCII.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unicode != static_cast<locale_t>(0)) {
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
    }
    // Without that locale only ASCII letters fold, and other letters must then match exactly.
    return c >= U'a' && c <= U'z' ? c - 32 : c;
}

bool SameName(std::string_view a, std::string_view b) {
    const auto left = Text::CodePoints(a);
    const auto right = Text::CodePoints(b);
    // Names that cannot be decoded to code points are still comparable, but only byte for byte.
    if (!left || !right) return a == b;
    // Both ends are passed, so names of different length are unequal. Folding is one code point to
    // one code point, so "ß" never equals "SS".
    return std::equal(left->begin(), left->end(), right->begin(), right->end(),
                      [](char32_t x, char32_t y) { return Upper(x) == Upper(y); });
}

/// The first `count` components of both paths name the same keys.
bool SamePrefix(const KeyPath& a, const KeyPath& b, size_t count) {
    // This check keeps the indexing below in range. A count of 0 matches any two paths, which
    // makes the root a prefix of every key.
    if (a.size() < count || b.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!SameName(a[i], b[i])) return false;
    }
    return true;
}

bool SameKey(const KeyPath& a, const KeyPath& b) {
    return a.size() == b.size() && SamePrefix(a, b, a.size());
}

// Escapes just the two characters that Unquote unescapes, so C:\x is written as "C:\\x" and reads
// back unchanged.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

/// Reads the quoted text that starts at `s[pos]`; `pos` moves past the closing quote. Only a
/// doubled backslash and \" are escapes: any other backslash stands for itself, as
/// hand-written paths have it.
std::optional<std::string> Unquote(std::string_view s, size_t& pos) {
    // The caller has already checked that `s[pos]` is a quote. When no closing quote is found,
    // `pos` keeps its old value.
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            pos = i + 1;
            return out;
        }
        // Stepping onto the second character drops the backslash and appends what it escapes. In
        // C:\new the backslash is followed by "n", so both characters are kept.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
        out += s[i];
    }
    return std::nullopt;
}

std::string KeyLine(const KeyPath& key) {
    // Components go in without escapes, and ParseKeyLine splits at each backslash, so a component
    // must not contain one. The empty path gives the root's own line.
    std::string line = "[" + std::string(kRootName);
    for (const auto& part : key) line += "\\" + part;
    return line + "]";
}

/// The key of a section line "[HKEY_LOCAL_MACHINE\...]"; nullopt for any other bracketed line.
std::optional<KeyPath> ParseKeyLine(std::string_view line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
    const std::string_view inner = line.substr(1, line.size() - 2);
    if (inner.find_first_of(kUnstorable) != std::string_view::npos || !Text::IsValidUtf8(inner)) {
        return std::nullopt;
    }
    KeyPath parts = Split(inner, '\\');
    if (!SameName(parts.front(), kRootName)) return std::nullopt;
    // With the root name gone, "[HKEY_LOCAL_MACHINE]" leaves the empty path, which stands for the
    // root.
    parts.erase(parts.begin());
    // A doubled or trailing backslash gives an empty component, and the line then counts as no key
    // of this hive.
    if (std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.empty(); })) {
        return std::nullopt;
    }
    return parts;
}

/// What follows "=" in a value line whose name part is well formed.
std::optional<std::string_view> DataPart(std::string_view line, std::string* name) {
    // Position 1 is just past an "@"; a quoted name starts over at 0 and lets Unquote move the
    // position. For "@" the name is not touched, so the caller's empty name stays and means the
    // default value. The view returned points into `line`, which must outlive it.
    size_t pos = 1;
    if (line.starts_with('"')) {
        pos = 0;
        auto quoted = Unquote(line, pos);
        if (!quoted) return std::nullopt;
        if (name) *name = std::move(*quoted);
    } else if (!line.starts_with('@')) {
        return std::nullopt;
    }
    const std::string_view rest = Trim(line.substr(pos));
    if (!rest.starts_with('=')) return std::nullopt;
    return Trim(rest.substr(1));
}

std::optional<std::string> ParseHexBytes(std::string_view list) {
    std::string bytes;
    // No bytes at all is valid data, as in "hex:". A comma with nothing after it is not: "01,"
    // splits into "01" and "", and the empty token fails.
    if (Trim(list).empty()) return bytes;
    for (const auto& token : Split(list, ',')) {
        const auto byte = ParseHexNumber(Trim(token), 2);
        if (!byte) return std::nullopt;
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

/// One value from its line, continuation lines joined; nullopt for a line this hive cannot read.
std::optional<Value> ParseValue(const std::vector<std::string>& lines) {
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view part = Trim(lines[i]);
        const bool continues = part.ends_with('\\');
        // Each line but the last must end in a backslash, and the last must not. A value cut off
        // in the middle is therefore unreadable as a whole, and its lines are kept without a
        // value.
        if (continues != (i + 1 < lines.size())) return std::nullopt;
        if (continues) part.remove_suffix(1);
        joined += part;
    }
    if (joined.find('\0') != std::string::npos || !Text::IsValidUtf8(joined)) return std::nullopt;

    Value value;
    const auto data = DataPart(joined, &value.name);
    if (!data) return std::nullopt;
    if (data->starts_with('"')) {
        size_t pos = 0;
        auto text = Unquote(*data, pos);
        // Anything but white space after the closing quote makes the line unreadable.
        if (!text || !Trim(data->substr(pos)).empty()) return std::nullopt;
        value.type = RS::kRegSz;
        // The quoted form leaves the terminating zero out, so it is put back here; ValueLines
        // takes it off again.
        value.data = std::move(*text) + '\0';
    } else if (StartsWithNoCase(*data, "dword:")) {
        const auto number = ParseHexNumber(data->substr(6), 8);
        if (!number) return std::nullopt;
        value.type = RS::kRegDword;
        // Lowest byte first: dword:0000002a is held as 2a 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            value.data += static_cast<char>(*number >> shift);
        }
    } else if (StartsWithNoCase(*data, "hex")) {
        std::string_view rest = data->substr(3);
        // Plain "hex:" means binary; a type in parentheses replaces this below.
        value.type = RS::kRegBinary;
        if (rest.starts_with('(')) {
            const size_t close = rest.find(')');
            const auto type = close == std::string_view::npos
                                  ? std::nullopt
                                  : ParseHexNumber(rest.substr(1, close - 1), 8);
            // Covers a missing ")", empty parentheses and a type that is not hex. The number is
            // hexadecimal, so hex(b) is type 11.
            if (!type) return std::nullopt;
            value.type = *type;
            rest.remove_prefix(close + 1);
        }
        // Also turns away words that merely begin with "hex".
        if (!rest.starts_with(':')) return std::nullopt;
        auto bytes = ParseHexBytes(rest.substr(1));
        if (!bytes) return std::nullopt;
        if (IsText(value.type)) bytes = FromUtf16Le(*bytes);
        // Tested a second time because the UTF-16 conversion refuses an odd number of bytes.
        if (!bytes) return std::nullopt;
        value.data = std::move(*bytes);
    } else {
        return std::nullopt;
    }
    return value;
}

/// The lines that store `value`: the quoted form for a one-line text with its terminator,
/// dword: for four bytes, the hex forms (wrapped as an export wraps them) for everything else.
std::vector<std::string> ValueLines(const Value& value) {
    std::string line = (value.name.empty() ? std::string("@") : Quote(value.name)) + "=";
    const std::string& d = value.data;
    // Only a text whose one unstorable byte is its terminating zero fits the quoted form.
    if (value.type == RS::kRegSz && !d.empty() && d.back() == '\0' &&
        d.find_first_of(kUnstorable) == d.size() - 1) {
        // The first unstorable byte was found at the last index, so nothing before it can break
        // the line.
        return {line + Quote(std::string_view(d).substr(0, d.size() - 1))};
    }
    if (value.type == RS::kRegDword && d.size() == 4) {
        uint32_t number = 0;
        // Starts from the highest byte, undoing the order ParseValue stores: 2a 00 00 00 gives
        // 0x2a.
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(d[i]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        return {line + text};
    }
    // The longest result, "hex(ffffffff):", takes 14 characters and a zero, so 16 is enough.
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", value.type);
    line += value.type == RS::kRegBinary ? "hex:" : type;
    // Text is held as UTF-8 and becomes UTF-16LE only in the file. A REG_DWORD whose size is not
    // four also ends up here, with its bytes unchanged.
    const std::string bytes = IsText(value.type) ? ToUtf16Le(d) : d;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::vector<std::string> lines;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Checked before each byte. A line of 76 still takes "ff," and reaches 79, and the
        // backslash makes it 80; only a long value name can make the first line longer. The comma
        // stays before the backslash, so the joined lines form one unbroken list.
        if (line.size() > 76) {
            lines.push_back(line + "\\");
            line = "  ";
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0xF];
        if (i + 1 < bytes.size()) line += ',';
    }
    lines.push_back(line);
    return lines;
}

// A following value, comment or key line has a quote, "@", ";" or "[" in it and fails the test,
// and so does a blank line.
bool LooksLikeHexContinuation(std::string_view line) {
    line = Trim(line);
    return !line.empty() &&
           line.find_first_not_of("0123456789abcdefABCDEF, \t\\") == std::string_view::npos;
}

}  // namespace

bool IsText(uint32_t type) {
    return type == RS::kRegSz || type == RS::kRegExpandSz || type == RS::kRegMultiSz;
}

KeyPath SplitKeyPath(std::string_view path) {
    // An empty string gives one empty component, which is not the empty path of the root.
    return Split(path, '\\');
}

Hive::Entry Hive::Entry::Blank() {
    return {{""}, std::nullopt};
}

bool Hive::Entry::IsBlank() const {
    return !value && lines.size() == 1 && Trim(lines.front()).empty();
}

std::optional<Hive> Hive::Parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string> lines = Split(text, '\n');
    // The newline that ends the text leaves an empty last part; keeping it would add a blank line
    // with each rewrite.
    if (text.ends_with('\n')) lines.pop_back();
    for (auto& line : lines) {
        // Takes off one CR only; a second one belongs to the line, and Text writes it back.
        if (line.ends_with('\r')) line.pop_back();
    }

    Hive hive;
    size_t i = 0;
    while (i < lines.size() && Trim(lines[i]).empty()) ++i;
    if (i == lines.size()) return hive;
    if (Trim(lines[i]) != kHeader) return std::nullopt;

    std::vector<Entry>* entries = &hive.preamble_;
    for (++i; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        if (line.starts_with('[')) {
            // A bracketed line that is no key of this hive still opens a section, otherwise the
            // values below it would be taken for the previous key's.
            hive.sections_.push_back({lines[i], ParseKeyLine(line), {}});
            // Renewed after each push_back, which may move the sections and leave the old pointer
            // dangling.
            entries = &hive.sections_.back().entries;
            continue;
        }
        Entry entry{{lines[i]}, std::nullopt};
        if (!line.empty() && !line.starts_with(';')) {
            // A hex value may go on over lines that end in "\"; a line that does not look like
            // more hex ends it, so a broken value never swallows the next one.
            const auto data = DataPart(line, nullptr);
            if (data && StartsWithNoCase(*data, "hex")) {
                while (Trim(entry.lines.back()).ends_with('\\') && i + 1 < lines.size() &&
                       LooksLikeHexContinuation(lines[i + 1])) {
                    entry.lines.push_back(lines[++i]);
                }
            }
            entry.value = ParseValue(entry.lines);
        }
        entries->push_back(std::move(entry));
    }
    return hive;
}

std::string Hive::Text() const {
    // The header comes from the constant, so a byte order mark or blank lines ahead of it in the
    // input are not written back.
    std::string out = std::string(kHeader) + "\n";
    // A kept line that ends in a CR of its own gets a CR LF end, which the reading takes off
    // whole: with a bare LF the reading would take that CR for the line end.
    const auto line = [&out](const std::string& text) { out += text + (text.ends_with('\r') ? "\r\n" : "\n"); };
    const auto put = [&line](const std::vector<Entry>& entries) {
        for (const auto& entry : entries) {
            for (const auto& text : entry.lines) line(text);
        }
    };
    put(preamble_);
    for (const auto& section : sections_) {
        line(section.header);
        put(section.entries);
    }
    return out;
}

bool Hive::Exists(const KeyPath& key) const {
    // A section for A\B\C makes A and A\B exist as well, though neither has a section of its own.
    return key.empty() || std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
               return s.key && SamePrefix(*s.key, key, key.size());
           });
}

bool Hive::HasSubKeys(const KeyPath& key) const {
    return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
        return s.key && s.key->size() > key.size() && SamePrefix(*s.key, key, key.size());
    });
}

KeyPath Hive::Spelling(const KeyPath& key) const {
    // Each level takes the case of the first section that shares the path down to it; levels not
    // found keep the caller's. With a section Software\Acme, SOFTWARE\ACME\New becomes
    // Software\Acme\New.
    KeyPath spelling = key;
    for (size_t i = 0; i < key.size(); ++i) {
        for (const auto& section : sections_) {
            if (section.key && SamePrefix(*section.key, key, i + 1)) {
                spelling[i] = (*section.key)[i];
                break;
            }
        }
    }
    return spelling;
}

const Value* Hive::Find(const KeyPath& key, std::string_view name) const {
    const Value* found = nullptr;
    for (const auto& section : sections_) {
        if (!section.key || !SameKey(*section.key, key)) continue;
        for (const auto& entry : section.entries) {
            // No early exit, so a later match replaces an earlier one, across sections too. The
            // pointer leads into the hive's own entry, and a later change to the hive may
            // invalidate it.
            if (entry.value && SameName(entry.value->name, name)) found = &*entry.value;
        }
    }
    return found;
}

void Hive::Create(const KeyPath& key) {
    const KeyPath spelling = Spelling(key);
    // Parents come first. If only A exists, creating A\B\C appends [A\B] and then [A\B\C]. The
    // root needs no section, so the count starts at 1.
    for (size_t n = 1; n <= key.size(); ++n) {
        const KeyPath prefix(key.begin(), key.begin() + static_cast<ptrdiff_t>(n));
        if (!Exists(prefix)) {
            AppendSection({spelling.begin(), spelling.begin() + static_cast<ptrdiff_t>(n)});
        }
    }
}

void Hive::Set(const KeyPath& key, Value value) {
    bool placed = false;
    // Walking backwards makes the first match the last occurrence, the one Find returns. Erasing
    // an earlier duplicate moves only entries already visited.
    for (size_t s = sections_.size(); s-- > 0;) {
        if (!sections_[s].key || !SameKey(*sections_[s].key, key)) continue;
        auto& entries = sections_[s].entries;
        for (size_t e = entries.size(); e-- > 0;) {
            if (!entries[e].value || !SameName(entries[e].value->name, value.name)) continue;
            if (placed) {
                entries.erase(entries.begin() + static_cast<ptrdiff_t>(e));
                continue;
            }
            value.name = entries[e].value->name;  // the name keeps the case it was created with
            // Lines and value are replaced together, so old continuation lines go too.
            entries[e] = {ValueLines(value), value};
            placed = true;
        }
    }
    if (!placed) {
        auto& entries = ExplicitSection(key).entries;
        auto at = entries.end();
        while (at != entries.begin() && std::prev(at)->IsBlank()) --at;
        // Goes in ahead of the section's trailing blank lines, which keep separating it from the
        // next key.
        entries.insert(at, Entry{ValueLines(value), value});
    }
    modified_ = true;
}

bool Hive::Delete(const KeyPath& key, std::string_view name) {
    bool deleted = false;
    for (auto& section : sections_) {
        if (!section.key || !SameKey(*section.key, key)) continue;
        // Only entries go; the section stays, so a key without values still exists.
        deleted |= std::erase_if(section.entries, [&](const Entry& e) {
                       return e.value && SameName(e.value->name, name);
                   }) > 0;
    }
    modified_ |= deleted;
    return deleted;
}

void Hive::DeleteKey(const KeyPath& key) {
    // `key` must not be empty, since the root has no parent and `end() - 1` would be invalid.
    const KeyPath parent(key.begin(), key.end() - 1);
    // Taken before the erase, because the section being removed may be the only one that shows the
    // parent's spelling.
    const KeyPath parentSpelling = Spelling(parent);
    // Sections of sub-keys are left alone, and as long as one remains, Exists still reports the
    // key.
    std::erase_if(sections_, [&](const Section& s) { return s.key && SameKey(*s.key, key); });
    // A parent that existed only through this key must outlive it, as in Windows.
    if (!Exists(parent)) AppendSection(parentSpelling);
    modified_ = true;
}

Hive::Section& Hive::ExplicitSection(const KeyPath& key) {
    for (auto& section : sections_) {
        // Stricter than Exists: a key known only through a sub-key has no section to hold values
        // and gets one below.
        if (section.key && SameKey(*section.key, key)) return section;
    }
    AppendSection(Spelling(key));
    return sections_.back();
}

void Hive::AppendSection(const KeyPath& spelling) {
    auto& last = sections_.empty() ? preamble_ : sections_.back().entries;
    // Puts one blank line between the new key line and what precedes it, unless one is there
    // already.
    if (last.empty() || !last.back().IsBlank()) last.push_back(Entry::Blank());
    // The new section starts with a blank entry, and Set places values before it. `last` may
    // dangle after this push_back.
    sections_.push_back({KeyLine(spelling), spelling, {Entry::Blank()}});
    modified_ = true;
}

}  // namespace platform::RegistryText
