#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Stands for the Windows private-profile (INI) functions GetPrivateProfileStringA,
/// WritePrivateProfileStringA and GetPrivateProfileSectionNamesA.
///
/// Reading follows Windows: section and key names compare without case, blanks around names
/// and values are trimmed, a value in one pair of matching quotes (" or ') loses them, the
/// first of duplicate sections or keys wins (a later section of the same name is not read at
/// all), a missing or unreadable file reads as empty, and lines that are neither a section, a
/// key=value pair nor a comment are skipped.
/// Files are in the ANSI code page (platform::Ansi); every text here is UTF-8. CR LF and LF
/// are read, CR LF is written.
///
/// Writing keeps the rest of the file line for line (comments, order, other sections,
/// malformed lines; only line ends become CR LF), creates the file and section when missing,
/// refuses names and values that would change the file's line structure, and replaces the file
/// atomically (sibling temporary file, fsync, rename) while holding an exclusive flock on the
/// sibling lock file "<file>.lock", so concurrent writers never lose each other's changes and
/// a crash leaves either the old or the new file. A file that is a symbolic link is written
/// through it: the link stays (platform::RewriteLocked).
namespace platform::PrivateProfile {

/// The value of `key` in `section`, or `defaultValue` when the key or section is missing.
/// `bufferChars` is the buffer size the caller tells Windows: at most bufferChars - 1
/// characters come back (0 gives ""). Truncation counts ANSI characters (bytes in the file).
std::string GetString(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& defaultValue, size_t bufferChars);

/// One reading of a file for a pass of lookups: each answers as GetString answered when the
/// file was read, and the file is read once, not once per key.
class Snapshot {
public:
    explicit Snapshot(const std::string& file);
    ~Snapshot();
    Snapshot(Snapshot&&) noexcept;
    Snapshot& operator=(Snapshot&&) noexcept;

    std::string GetString(const std::string& section, const std::string& key, const std::string& defaultValue,
                          size_t bufferChars) const;
    /// KeyNames of the file as it was read.
    std::vector<std::string> KeyNames(const std::string& section) const;
    /// SectionNames of the file as it was read.
    std::vector<std::string> SectionNames() const;

private:
    struct Parsed;
    std::unique_ptr<const Parsed> parsed_;
};

/// The names of all sections in file order, each once (the first spelling wins).
std::vector<std::string> SectionNames(const std::string& file);

/// The names of the keys of `section` in file order, each once (the first spelling wins);
/// empty when the section is missing.
std::vector<std::string> KeyNames(const std::string& file, const std::string& section);

/// Sets `key` in `section` to `value`; nullopt deletes every copy of the key in the section
/// that readers see. Replaces the key's first line, keeping its spelling; a new key goes after
/// the section's last entry, a new section at the end of the file. Returns false, leaving the
/// file as it was, when it cannot be read or written, or when the key is empty, starts with
/// ";" or "[", holds "=", or any text holds CR, LF or NUL.
bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::optional<std::string>& value);

/// Removes every occurrence of `section` with all its lines. Returns false when the file could
/// not be written; true also when the section or the file was missing.
bool DeleteSection(const std::string& file, const std::string& section);

}  // namespace platform::PrivateProfile
