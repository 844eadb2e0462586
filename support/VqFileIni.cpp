/*
 * Stores typed INI values as text through the private-profile functions and turns them back on
 * reading. String and boolean reads go through a LetturaIni, which holds one reading of the file,
 * while number and date reads query the file directly. The typed and encrypted writes end in
 * WriteIniString. Encryption is a layer over the string calls and needs the same key, set through
 * KeyString, and the same seed when writing and reading.
 */
#include "support/VqFileIni.h"

#include "platform/Ansi.h"
#include "platform/PrivateProfile.h"
#include "platform/VqErrore.h"
#include "support/CifraturaIni.h"

namespace support {

namespace {

namespace Profile = platform::PrivateProfile;

// Buffer of 255 declared as 254: what the typed reads take from the file.
constexpr size_t kBufferTipizzato = 254;

// Ends the text where a C string would end, so "12", a NUL and "x" give "12"; text without a NUL
// comes back unchanged.
std::string FinoAlNul(std::string testo) {
    if (const size_t nul = testo.find('\0'); nul != std::string::npos) testo.resize(nul);
    return testo;
}

}  // namespace

VqFileIni::VqFileIni(int16_t SemeGeneratore) : mintSemeGeneratore(SemeGeneratore) {
    // Zero is refused too. No method changes the seed later, so this one check covers each DoXor
    // call.
    if (SemeGeneratore >= 0) throw platform::VqErrore(5, platform::TitoloApplicazione());
}

void VqFileIni::DeleteIniSection(const std::string& FileIni, const std::string& Section) const {
    if (FileIni.empty()) throw platform::VqErrore(52, platform::TitoloApplicazione());
    Profile::DeleteSection(FileIni, Section);
}

LetturaIni::LetturaIni(const std::string& FileIni) {
    // With an empty name mobjFile stays unset; the reads test for that first and give their
    // default or an empty list.
    if (!FileIni.empty()) mobjFile.emplace(FileIni);
}

std::string LetturaIni::ReadIniString(const std::string& Section, const std::string& Key, const std::string& DefValue,
                                      int16_t LenValue) const {
    // Comes before the length test, so without a file name the default is returned whole, even for
    // a LenValue of 0.
    if (!mobjFile) return DefValue;
    // Must precede the subtraction below: a LenValue of 0 or less would wrap to a huge size_t.
    if (LenValue < 2) return {};
    return FinoAlNul(mobjFile->GetString(Section, Key, DefValue, static_cast<size_t>(LenValue) - 1));
}

bool LetturaIni::ReadIniBoolean(const std::string& Section, const std::string& Key, bool DefValue) const {
    if (!mobjFile) return DefValue;
    // The default travels as text, in the form WriteIniBoolean stores, so a missing key takes the
    // same path as a stored one.
    const std::string testo = FinoAlNul(mobjFile->GetString(Section, Key, DefValue ? "-1" : "0", kBufferTipizzato));
    const auto numero = NumeroRegionale(testo, RegoleDelProcesso());
    // Any number but zero is true, so "2" counts as true; text that is no number gives DefValue.
    return numero ? *numero != 0 : DefValue;
}

std::vector<std::string> LetturaIni::ReadIniKeyNames(const std::string& Section) const {
    return mobjFile ? mobjFile->KeyNames(Section) : std::vector<std::string>{};
}

std::vector<std::string> LetturaIni::ReadIniSectionNames() const {
    return mobjFile ? mobjFile->SectionNames() : std::vector<std::string>{};
}

std::string VqFileIni::ReadIniString(const std::string& FileIni, const std::string& Section,
                                     const std::string& Key, const std::string& DefValue,
                                     int16_t LenValue) const {
    // Reads the file again at each call; for several lookups keep the LetturaIni that Leggi
    // returns.
    return Leggi(FileIni).ReadIniString(Section, Key, DefValue, LenValue);
}

std::string VqFileIni::ReadIniEncrypted(const std::string& FileIni, const std::string& Section,
                                        const std::string& Key, const std::string& DefValue,
                                        int16_t LenValue) const {
    // LenValue limits the stored form, not the clear text. The default of 255 lets 253 characters
    // through: 63 whole groups of 4, which is 189 clear codes.
    const std::string memorizzato = ReadIniString(FileIni, Section, Key, DefValue, LenValue);
    // A missing key yields DefValue, which is clear text and must not be decrypted.
    if (memorizzato.empty() || memorizzato == DefValue) return DefValue;
    if (mstrKeyString.empty()) return memorizzato;
    // Undoes WriteIniEncrypted in reverse order: Shrink restores the encrypted bytes, then DoXor
    // with the same key and seed restores the text.
    const std::string chiaro = DoXor(CifraturaIni::Shrink(platform::Ansi::FromUtf8(memorizzato)));
    return chiaro.empty() ? DefValue : platform::Ansi::ToUtf8(chiaro);
}

bool VqFileIni::IsEncryptedReadable(const std::string& FileIni, const std::string& Section, const std::string& Key,
                                    const std::string& DefValue, int16_t LenValue) const {
    const std::string memorizzato = ReadIniString(FileIni, Section, Key, DefValue, LenValue);
    // The cases ReadIniEncrypted returns without decrypting count as readable; keep the two
    // conditions in step.
    if (memorizzato.empty() || memorizzato == DefValue || mstrKeyString.empty()) return true;
    const std::string ansi = platform::Ansi::FromUtf8(memorizzato);
    // The form is tested first because Shrink raises VqErrore 5 on a character below ";".
    return CifraturaIni::FormaStretch(ansi) && CifraturaIni::TestoDecifrato(DoXor(CifraturaIni::Shrink(ansi)));
}

double VqFileIni::ReadIniNumber(const std::string& FileIni, const std::string& Section,
                                const std::string& Key, double DefValue) const {
    if (FileIni.empty()) return DefValue;
    // One set of rules both writes the default and parses the result, so the separators agree.
    const Regionali regole = RegoleDelProcesso();
    const std::string testo = FinoAlNul(
        Profile::GetString(FileIni, Section, Key, TestoNumero(DefValue, regole), kBufferTipizzato));
    return NumeroRegionale(testo, regole).value_or(DefValue);
}

bool VqFileIni::IsEmptyDate(const std::string& testo) const {
    const auto data = DataRegionale(testo, RegoleDelProcesso());
    // A zero date counts as empty, so ReadIniDate answers it with DefValue, as it does unreadable
    // text.
    return !data || data->Valore == 0;
}

VqData VqFileIni::ReadIniDate(const std::string& FileIni, const std::string& Section,
                              const std::string& Key, VqData DefValue) const {
    if (FileIni.empty()) return DefValue;
    const Regionali regole = RegoleDelProcesso();
    const std::string testo = FinoAlNul(
        Profile::GetString(FileIni, Section, Key, TestoBreve(DefValue, regole), kBufferTipizzato));
    if (IsEmptyDate(testo)) return DefValue;
    const auto letta = DataRegionale(testo, regole);
    // IsEmptyDate parsed the text with rules it fetched itself, so this second parse is checked
    // again before it is dereferenced.
    if (!letta) return DefValue;
    // Through the written pattern, which drops what is finer than a second.
    return DataRegionale(TestoModello(*letta, regole), regole).value_or(DefValue);
}

bool VqFileIni::ReadIniBoolean(const std::string& FileIni, const std::string& Section,
                               const std::string& Key, bool DefValue) const {
    return Leggi(FileIni).ReadIniBoolean(Section, Key, DefValue);
}

void VqFileIni::WriteIniString(const std::string& FileIni, const std::string& Section,
                               const std::string& Key, const std::string& Value) const {
    // The typed writes pass here too, so with an empty file name they all do nothing, whereas
    // DeleteIniSection raises.
    if (FileIni.empty()) return;
    Profile::WriteString(FileIni, Section, Key, Value);
}

void VqFileIni::WriteIniBoolean(const std::string& FileIni, const std::string& Section,
                                const std::string& Key, bool Value) const {
    WriteIniString(FileIni, Section, Key, Value ? "-1" : "0");
}

void VqFileIni::WriteIniNumber(const std::string& FileIni, const std::string& Section,
                               const std::string& Key, double Value) const {
    // The text follows the locale in force now; a process with other separators may not read back
    // the same number.
    WriteIniString(FileIni, Section, Key, TestoNumero(Value, RegoleDelProcesso()));
}

void VqFileIni::WriteIniDate(const std::string& FileIni, const std::string& Section,
                             const std::string& Key, VqData Value) const {
    // Uses the same pattern ReadIniDate applies last, so a date read back and written again keeps
    // its value to the second.
    WriteIniString(FileIni, Section, Key, TestoModello(Value, RegoleDelProcesso()));
}

void VqFileIni::WriteIniEncrypted(const std::string& FileIni, const std::string& Section,
                                  const std::string& Key, const std::string& Value) const {
    // An empty value needs no encryption, since ReadIniEncrypted takes empty stored text as
    // DefValue.
    if (mstrKeyString.empty() || Value.empty()) {
        WriteIniString(FileIni, Section, Key, Value);
        return;
    }
    // DoXor can produce unprintable bytes, so Stretch comes last: 3 codes become 4 printable
    // characters. These are plain ASCII and need no conversion to UTF-8.
    WriteIniString(FileIni, Section, Key, CifraturaIni::Stretch(DoXor(platform::Ansi::FromUtf8(Value))));
}

void VqFileIni::KeyString(const std::string& Nuovo_KeyString) {
    // Values already in the file are not rewritten: those stored under the previous key need that
    // key to be read.
    mstrKeyString = platform::Ansi::FromUtf8(Nuovo_KeyString);
}

std::string VqFileIni::Stretch(const std::string& Value) const {
    return CifraturaIni::Stretch(platform::Ansi::FromUtf8(Value));
}

std::string VqFileIni::Shrink(const std::string& Value) const {
    // Unlike the output of Stretch, the restored codes may lie above 127, hence the conversion
    // back to UTF-8.
    return platform::Ansi::ToUtf8(CifraturaIni::Shrink(platform::Ansi::FromUtf8(Value)));
}

std::string VqFileIni::DoXor(const std::string& ansi) const {
    // Serves both directions: the negative seed restarts the key stream at each call, so
    // decryption meets the same stream as encryption.
    return CifraturaIni::DoXor(ansi, mstrKeyString, mintSemeGeneratore);
}

}  // namespace support
