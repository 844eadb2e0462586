/*
 * Reads and edits INI files through one line model. Parse cuts the bytes into lines and Classify
 * marks what a reader sees in each; lookups go by those marks, while the raw text is kept for
 * writing back. Readers use a Snapshot, which loads the file once, and the free reading functions
 * make one for a single call. Writers go through Modify, which parses the bytes handed over by
 * RewriteLocked, lets a lambda edit the lines and serialises them only if it reports a change.
 * Names and values are compared as ANSI bytes, so the public functions convert from and to UTF-8
 * at the edge.
 */
#include "platform/PrivateProfile.h"

#include "platform/Ansi.h"
#include "platform/LockedRewrite.h"
#include "platform/Text.h"

#include <string_view>

namespace platform::PrivateProfile {

namespace {

// Around names and values the reader drops carriage returns, vertical tabs and form feeds too.
constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trim(std::string_view text) { return Text::Trim(text, kBlanks); }

// Folds by range instead of std::tolower, so the result does not depend on the locale and bytes
// above 127 stay as they are.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows compares names without case; only ASCII letters fold, which is what every name of
// this program uses.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

enum class Kind { Blank, Comment, Section, Key, Malformed };

// One line of the file, in ANSI bytes, with what a reader sees in it.
struct Line {
    // The line without its line end. Serialise writes this and ignores name and value, so an edit
    // must rebuild the whole line through Classify.
    std::string raw;
    // Stays Malformed for a "[" without "]" and for other text without "=".
    Kind kind = Kind::Malformed;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed, quotes kept
};

// The first character after the blanks decides before "=" is looked for, so ";a=1" is a comment
// and "[a=1" is malformed, not a key.
Line Classify(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    // The view points into line.raw, so the text has to be moved there first.
    const std::string_view text = Trim(line.raw);
    if (text.empty()) {
        line.kind = Kind::Blank;
    } else if (text.front() == ';') {
        line.kind = Kind::Comment;
    } else if (text.front() == '[') {
        // The last bracket closes the name: "[a]b] x" gives "a]b". The text starts with "[", so
        // close is at least 1 and close - 1 cannot wrap.
        const size_t close = text.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::Section;
            line.name = Trim(text.substr(1, close - 1));
        }
    } else if (const size_t equals = text.find('='); equals != std::string_view::npos) {
        // The first "=" splits the line: "Path = a=b" gives the name "Path" and the value "a=b".
        line.name = Trim(text.substr(0, equals));
        line.value = Trim(text.substr(equals + 1));
        line.kind = line.name.empty() ? Kind::Malformed : Kind::Key;
    }
    return line;
}

// The parsed file. Lines are kept whole so that a write changes only the lines it means to.
struct Profile {
    std::vector<Line> lines;

    // The header line of the first section called `name` and its body [begin, end).
    struct Range {
        size_t header;
        size_t begin;
        size_t end;
    };
    std::optional<Range> FindSection(std::string_view name) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind != Kind::Section || !SameName(lines[i].name, name)) continue;
            size_t end = i + 1;
            while (end < lines.size() && lines[end].kind != Kind::Section) ++end;
            return Range{i, i + 1, end};
        }
        return std::nullopt;
    }

    std::optional<size_t> FindKey(const Range& section, std::string_view key) const {
        for (size_t i = section.begin; i < section.end; ++i) {
            if (lines[i].kind == Kind::Key && SameName(lines[i].name, key)) return i;
        }
        return std::nullopt;
    }

    // The last line gets CR LF too, so a rewritten file ends in a line end even if it had none.
    std::string Serialise() const {
        std::string out;
        for (const Line& line : lines) {
            out += line.raw;
            out += "\r\n";
        }
        return out;
    }
};

// "a\r\nb" gives "a" and "b". A final LF adds no empty line, because start then equals the size
// and the loop stops.
Profile Parse(std::string_view bytes) {
    Profile profile;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string raw(bytes.substr(start, end - start));
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        profile.lines.push_back(Classify(std::move(raw)));
        start = end + 1;
    }
    return profile;
}

Profile Load(const std::string& file) {
    std::string bytes;
    // Any read error gives an empty profile, so lookups fall back to their defaults. Writers must
    // not start from this result: saving it would drop the content of a file that merely failed to
    // read.
    if (ReadWholeFile(file, bytes) != 0) return {};
    return Parse(bytes);
}

// Runs after trimming, so blanks inside the quotes survive. A lone quote is shorter than two
// characters and stays.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Texts that would change the line structure of the file cannot be written.
bool Writable(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // stop before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Runs `change` on the parsed file under the writers' lock and writes the result when the
// change says it altered something. A file that exists but cannot be read is never replaced.
template <typename Change>
bool Modify(const std::string& file, Change change) {
    // RewriteLocked returns a failure or nothing, so a change that altered nothing also counts as
    // success here.
    return !RewriteLocked(file, [&](std::string_view bytes) -> std::optional<std::string> {
        Profile profile = Parse(bytes);
        if (!change(profile)) return std::nullopt;
        return profile.Serialise();
    });
}

}  // namespace

struct Snapshot::Parsed {
    Profile profile;
};

Snapshot::Snapshot(const std::string& file) : parsed_(std::make_unique<const Parsed>(Parsed{Load(file)})) {}
// Defined here, where Parsed is complete, because unique_ptr needs the full type to delete it.
Snapshot::~Snapshot() = default;
// A moved-from Snapshot holds no parsed file and must not be asked for anything until it is
// assigned again.
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;

std::string Snapshot::GetString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                size_t bufferChars) const {
    // Also keeps bufferChars - 1 below from wrapping round.
    if (bufferChars == 0) return {};
    const Profile& profile = parsed_->profile;
    std::string ansi = Ansi::FromUtf8(defaultValue);
    const std::string sectionName = Ansi::FromUtf8(Trim(section));
    const std::string keyName = Ansi::FromUtf8(Trim(key));
    // An empty key name finds nothing, so the default comes back.
    if (const auto range = profile.FindSection(sectionName); range && !keyName.empty()) {
        if (const auto at = profile.FindKey(*range, keyName)) {
            ansi = std::string(Unquote(profile.lines[*at].value));
        }
    }
    // The default is cut as well. Cutting before the conversion counts ANSI bytes: a buffer of 5
    // leaves at most 4, though their UTF-8 form can be longer.
    if (ansi.size() > bufferChars - 1) ansi.resize(bufferChars - 1);
    return Ansi::ToUtf8(ansi);
}

std::vector<std::string> Snapshot::KeyNames(const std::string& section) const {
    const Profile& profile = parsed_->profile;
    const auto range = profile.FindSection(Ansi::FromUtf8(Trim(section)));
    if (!range) return {};
    // These views point into the snapshot's own lines, which do not change while the names are
    // collected.
    std::vector<std::string_view> ansiNames;
    for (size_t i = range->begin; i < range->end; ++i) {
        const Line& line = profile.lines[i];
        if (line.kind != Kind::Key) continue;
        bool seen = false;
        for (std::string_view name : ansiNames) seen = seen || SameName(name, line.name);
        if (!seen) ansiNames.push_back(line.name);
    }
    std::vector<std::string> names;
    for (std::string_view name : ansiNames) names.push_back(Ansi::ToUtf8(name));
    return names;
}

std::vector<std::string> Snapshot::SectionNames() const {
    const Profile& profile = parsed_->profile;
    std::vector<std::string> ansiNames;
    for (const Line& line : profile.lines) {
        if (line.kind != Kind::Section) continue;
        bool seen = false;
        for (const std::string& name : ansiNames) seen = seen || SameName(name, line.name);
        if (!seen) ansiNames.emplace_back(line.name);
    }
    std::vector<std::string> names;
    for (const std::string& name : ansiNames) names.push_back(Ansi::ToUtf8(name));
    return names;
}

std::string GetString(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& defaultValue, size_t bufferChars) {
    // Answers before the file is read at all.
    if (bufferChars == 0) return {};
    return Snapshot(file).GetString(section, key, defaultValue, bufferChars);
}

std::vector<std::string> SectionNames(const std::string& file) { return Snapshot(file).SectionNames(); }

std::vector<std::string> KeyNames(const std::string& file, const std::string& section) {
    return Snapshot(file).KeyNames(section);
}

bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::optional<std::string>& value) {
    const std::string sectionName = Ansi::FromUtf8(Trim(section));
    const std::string keyName = Ansi::FromUtf8(Trim(key));
    // A missing value becomes empty text only for the checks below; the lambda still looks at
    // `value` itself to tell a deletion from storing "".
    const std::string ansiValue = value ? Ansi::FromUtf8(*value) : std::string();
    // A key that reads back as a comment, a section or another key cannot be stored.
    if (keyName.empty() || keyName.front() == ';' || keyName.front() == '[' ||
        keyName.find('=') != std::string::npos || !Writable(keyName) || !Writable(sectionName) ||
        !Writable(ansiValue)) {
        return false;
    }
    // False from this lambda means that there is nothing to write, not that the call failed:
    // deleting a key that is not there returns true.
    return Modify(file, [&](Profile& profile) {
        const auto range = profile.FindSection(sectionName);
        if (!value) {
            if (!range) return false;
            bool changed = false;
            // Every copy goes, or the next duplicate would surface in its place.
            for (size_t i = range->end; i-- > range->begin;) {
                const Line& line = profile.lines[i];
                if (line.kind == Kind::Key && SameName(line.name, keyName)) {
                    // The loop runs from the back, so an erase shifts only lines already visited.
                    profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(i));
                    changed = true;
                }
            }
            return changed;
        }
        if (range) {
            if (const auto at = profile.FindKey(*range, keyName)) {
                // Keeps the file's spelling but not its blanks: setting "PATH" to 2 turns " Path =
                // 1" into "Path=2".
                const std::string spelling(profile.lines[*at].name);
                profile.lines[*at] = Classify(spelling + "=" + ansiValue);
                return true;
            }
            // Finds the last key or malformed line, so blank lines and comments at the end of the
            // section stay below the new key. With the header at 3, a key at 4 and a blank at 5,
            // the new line goes in at 5. A section without entries takes it right after the
            // header.
            size_t after = range->header;
            for (size_t i = range->begin; i < range->end; ++i) {
                const Kind kind = profile.lines[i].kind;
                if (kind == Kind::Key || kind == Kind::Malformed) after = i;
            }
            profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(after + 1),
                                 Classify(keyName + "=" + ansiValue));
            return true;
        }
        // The header has to come first, or the key would fall into the section before it.
        profile.lines.push_back(Classify("[" + sectionName + "]"));
        profile.lines.push_back(Classify(keyName + "=" + ansiValue));
        return true;
    });
}

bool DeleteSection(const std::string& file, const std::string& section) {
    const std::string sectionName = Ansi::FromUtf8(Trim(section));
    return Modify(file, [&](Profile& profile) {
        bool changed = false;
        // Each erase makes the range stale, so the search starts again. Stopping after the first
        // match would let a later section of the same name become the one readers see.
        while (const auto range = profile.FindSection(sectionName)) {
            profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                                profile.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
            changed = true;
        }
        return changed;
    });
}

}  // namespace platform::PrivateProfile
