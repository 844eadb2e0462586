#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PrivateProfile.h"

#include "support/FormatiRegionali.h"

namespace support {

/// Typed reads and writes of INI values through the private-profile functions, and the
/// encryption of the values written with WriteIniEncrypted (support/CifraturaIni).
///
/// Numbers and dates follow the process locale (LC_NUMERIC decimal and group separators,
/// LC_TIME day/month/year order and date separator), as support/FormatiRegionali converts
/// them. Reads never raise: a missing file, key or unreadable value gives the default.
/// Exceptions, as the run-time raises them: DeleteIniSection with an empty file name
/// (VqErrore 52) and ReadIniEncrypted of a stored text with a character below ";" (VqErrore 5,
/// from Shrink).
/// The reads of one INI file in a pass of lookups: the file is read once for all of them, and
/// each gives what the VqFileIni read of the same name gives. Made by VqFileIni::Leggi.
class LetturaIni {
public:
    std::string ReadIniString(const std::string& Section, const std::string& Key, const std::string& DefValue = {},
                              int16_t LenValue = 255) const;
    bool ReadIniBoolean(const std::string& Section, const std::string& Key, bool DefValue = false) const;
    /// The keys of `Section` in file order, each once as first spelt; none for a missing file.
    std::vector<std::string> ReadIniKeyNames(const std::string& Section) const;
    /// The sections in file order, each once as first spelt; none for a missing file.
    std::vector<std::string> ReadIniSectionNames() const;

private:
    friend class VqFileIni;
    /// An empty name reads as empty, as for the reads of VqFileIni.
    explicit LetturaIni(const std::string& FileIni);

    std::optional<platform::PrivateProfile::Snapshot> mobjFile;
};

class VqFileIni {
public:
    /// The fixed negative seed of the generator behind the encryption, unless the deployment
    /// names another.
    static constexpr int16_t kSemeGeneratorePredefinito = -7931;

    /// `SemeGeneratore` must be negative, or the key stream would not restart at each call;
    /// a non-negative seed raises VqErrore 5.
    explicit VqFileIni(int16_t SemeGeneratore = kSemeGeneratorePredefinito);

    void DeleteIniSection(const std::string& FileIni, const std::string& Section) const;

    /// `FileIni` read once, for a pass of lookups.
    LetturaIni Leggi(const std::string& FileIni) const { return LetturaIni(FileIni); }

    /// At most LenValue - 2 characters come back (LenValue is the caller's buffer, which also
    /// holds the terminator the file function counts); LenValue below 2 gives "".
    std::string ReadIniString(const std::string& FileIni, const std::string& Section,
                              const std::string& Key, const std::string& DefValue = {},
                              int16_t LenValue = 255) const;
    std::string ReadIniEncrypted(const std::string& FileIni, const std::string& Section,
                                 const std::string& Key, const std::string& DefValue = {},
                                 int16_t LenValue = 255) const;
    /// Whether ReadIniEncrypted with the same arguments gives back what WriteIniEncrypted wrote
    /// with this object's key: false only when a key is set and the stored text, other than
    /// DefValue, is not in the stored form (clear text, a hand edit) or decrypts to control
    /// characters (another key or seed wrote it; see CifraturaIni::TestoDecifrato).
    bool IsEncryptedReadable(const std::string& FileIni, const std::string& Section, const std::string& Key,
                             const std::string& DefValue = {}, int16_t LenValue = 255) const;
    double ReadIniNumber(const std::string& FileIni, const std::string& Section,
                         const std::string& Key, double DefValue = 0) const;
    VqData ReadIniDate(const std::string& FileIni, const std::string& Section,
                       const std::string& Key, VqData DefValue = {}) const;
    bool ReadIniBoolean(const std::string& FileIni, const std::string& Section,
                        const std::string& Key, bool DefValue = false) const;

    void WriteIniString(const std::string& FileIni, const std::string& Section,
                        const std::string& Key, const std::string& Value) const;
    void WriteIniBoolean(const std::string& FileIni, const std::string& Section,
                         const std::string& Key, bool Value) const;
    void WriteIniNumber(const std::string& FileIni, const std::string& Section,
                        const std::string& Key, double Value) const;
    void WriteIniDate(const std::string& FileIni, const std::string& Section,
                      const std::string& Key, VqData Value) const;
    void WriteIniEncrypted(const std::string& FileIni, const std::string& Section,
                           const std::string& Key, const std::string& Value) const;

    /// The key of the value encryption; empty means values are stored as they are.
    void KeyString(const std::string& Nuovo_KeyString);

    /// Printable form of 8-bit codes: 4 characters from ";" to "z" for every 3 codes.
    /// Works on the ANSI codes of the text.
    std::string Stretch(const std::string& Value) const;
    /// The inverse of Stretch. A character below ";" raises VqErrore 5.
    std::string Shrink(const std::string& Value) const;

private:
    // CifraturaIni::DoXor with this object's key and seed; works on ANSI bytes, not UTF-8 text.
    std::string DoXor(const std::string& ansi) const;
    // True when the text is no date by the process rules, or is the zero date.
    bool IsEmptyDate(const std::string& testo) const;

    std::string mstrKeyString;  // ANSI bytes
    int16_t mintSemeGeneratore;
};

}  // namespace support
