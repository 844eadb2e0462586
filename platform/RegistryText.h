#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The text of the registry hive that RegistryStore keeps: the syntax of a registry export
/// ("Windows Registry Editor Version 5.00", as regedit writes and imports it) read into a hive
/// and printed back, with the lookups and changes the registry functions make on it. Pure: no
/// file access, no lock; every text here is UTF-8.
///
/// Syntax: key lines "[HKEY_LOCAL_MACHINE\...]" ("[HKEY_LOCAL_MACHINE]" is the root itself);
/// value lines `"name"=` or `@=` (the default value) followed by "text" for REG_SZ,
/// dword:0000002a for REG_DWORD, hex:01,ff for REG_BINARY or hex(n):... for any other type,
/// the text types as UTF-16LE bytes; a hex value goes on over lines that end in "\". Key and
/// value names compare without case over all of Unicode and keep the case they were written
/// with. Blank lines, ";" comments, lines that cannot be read and keys of other roots are kept
/// as they stand and never looked at, so a rewrite never loses what another tool or a person
/// put there.
namespace platform::RegistryText {

/// A key below the root, one component a level; the root is the empty path.
using KeyPath = std::vector<std::string>;

/// Characters that no line of the file can carry inside a name.
inline constexpr std::string_view kUnstorable("\0\r\n", 3);

/// One value as the hive holds it.
struct Value {
    std::string name;  // "" is the default value
    uint32_t type = 0;
    std::string data;  // the text with its zeros for the text types, raw bytes for the others

    bool operator==(const Value&) const = default;
};

/// True for REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ, whose data the file holds as text.
bool IsText(uint32_t type);

/// The components of a key path written with "\" between them, empty ones kept.
KeyPath SplitKeyPath(std::string_view path);

/// A hive file's lines, with the values read out of those that can be read.
class Hive {
public:
    /// nullopt when the text is not a hive at all (the first line that is not blank is not the
    /// header: REGEDIT4, a UTF-16 file, another format); empty or blank text is an empty hive.
    static std::optional<Hive> Parse(std::string_view text);
    /// The file's text: the header, then every line as read or as written, LF ends.
    std::string Text() const;
    /// True once a change altered the hive since Parse.
    bool Modified() const { return modified_; }

    /// A key exists when it has a section or a sub-key does, as importing an export creates
    /// the parents of every key; the root always exists.
    bool Exists(const KeyPath& key) const;
    bool HasSubKeys(const KeyPath& key) const;
    /// `key` with the case of the components that exist already.
    KeyPath Spelling(const KeyPath& key) const;
    /// The value `name` of `key`, nullptr when there is none. The last of duplicate values
    /// wins, as importing the file would leave it.
    const Value* Find(const KeyPath& key, std::string_view name) const;

    /// Adds a section for `key` and each missing parent; an existing key is left as it is.
    void Create(const KeyPath& key);
    /// Replaces the value's last occurrence in place (its name keeps its spelling) and drops the
    /// others, or adds it at the end of the key's first section (a key without one gets one;
    /// its parents are Create's).
    void Set(const KeyPath& key, Value value);
    /// Removes every line of the value; false when there was none.
    bool Delete(const KeyPath& key, std::string_view name);
    /// Removes every section of `key` (not the root); a parent that existed only through it
    /// stays, as in Windows.
    void DeleteKey(const KeyPath& key);

private:
    struct Entry {
        std::vector<std::string> lines;  // as read or as written, without line ends
        std::optional<Value> value;      // none for blanks, comments and unreadable lines

        static Entry Blank();
        bool IsBlank() const;
    };
    struct Section {
        std::string header;
        std::optional<KeyPath> key;  // none: not a key of this hive, kept but never looked at
        std::vector<Entry> entries;
    };

    Section& ExplicitSection(const KeyPath& key);
    void AppendSection(const KeyPath& spelling);

    std::vector<Entry> preamble_;
    std::vector<Section> sections_;
    bool modified_ = false;
};

}  // namespace platform::RegistryText
