/*
 * Checks how a Hive turns the text of a .reg file into keys and values and back, without any file
 * or handle. The tests build or parse a Hive, change it, and compare Text() with the lines they
 * expect, often parsing that text again to see the values return. Two rules run through them:
 * names match without regard to case and keep their first spelling, and lines that a change does
 * not touch stay in the text, even those that cannot be read. Text is UTF-8 at this level and is
 * written either in quotes or as UTF-16 in hex.
 */
#include "platform/RegistryText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"

namespace platform::RegistryText {
namespace {

using RS = RegistryStore;
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// A text that does not parse fails the test and yields an empty Hive, so callers can go on without
// looking at the optional.
Hive Parsed(const std::string& text) {
    std::optional<Hive> hive = Hive::Parse(text);
    EXPECT_TRUE(hive.has_value()) << text;
    return hive.value_or(Hive{});
}

// Returns a copy, because the pointer from Find leads into the hive: it would dangle in calls such
// as Lookup(Parsed(text), ...), where the hive is a temporary.
std::optional<Value> Lookup(const Hive& hive, const KeyPath& key, std::string_view name) {
    const Value* value = hive.Find(key, name);
    return value ? std::optional<Value>(*value) : std::nullopt;
}

// Lowest byte first, so 42 is stored as 2a 00 00 00 although its line reads dword:0000002a.
std::string Dword(uint32_t n) {
    return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
            static_cast<char>(n >> 24)};
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(RegistryText, EachValueTypeHasItsLineAndReadsBack) {
    // The data includes its terminating zero: "€ 5" counts 6 bytes, three for the euro sign and
    // one each for the space, the digit and the zero. A text is quoted only if it ends in that
    // zero and fits on one line. "Corto" has one byte instead of four, so it cannot be written as
    // dword: and goes as hex(4).
    const struct {
        Value value;
        std::string line;
    } cases[] = {
        {{"Testo", RS::kRegSz, std::string("a \"b\" C:\\d\0", 11)},
         "\"Testo\"=\"a \\\"b\\\" C:\\\\d\""},
        {{"", RS::kRegSz, std::string("predefinito\0", 12)}, "@=\"predefinito\""},
        {{"Numero", RS::kRegDword, Dword(42)}, "\"Numero\"=dword:0000002a"},
        {{"Espandi", RS::kRegExpandSz, std::string("%A%\0", 4)},
         "\"Espandi\"=hex(2):25,00,41,00,25,00,00,00"},
        {{"Multi", RS::kRegMultiSz, std::string("a\0b\0\0", 5)},
         "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        // A text that one quoted line cannot hold goes as hex, as UTF-16.
        {{"Righe", RS::kRegSz, std::string("x\ny\0", 4)},
         "\"Righe\"=hex(1):78,00,0a,00,79,00,00,00"},
        {{"Senza zero", RS::kRegSz, "ab"}, "\"Senza zero\"=hex(1):61,00,62,00"},
        // A line end at the very end is part of the text, not its terminator.
        {{"Fine riga", RS::kRegSz, "a\r"}, "\"Fine riga\"=hex(1):61,00,0d,00"},
        {{"A capo", RS::kRegSz, "a\n"}, "\"A capo\"=hex(1):61,00,0a,00"},
        {{"Città", RS::kRegSz, std::string("€ 5\0", 6)}, "\"Città\"=\"€ 5\""},
        {{"Binario", RS::kRegBinary, "\x01\xff"}, "\"Binario\"=hex:01,ff"},
        {{"Vuoto", RS::kRegBinary, ""}, "\"Vuoto\"=hex:"},
        {{"Corto", RS::kRegDword, "\x01"}, "\"Corto\"=hex(4):01"},
    };
    Hive hive;
    hive.Create({"SOFTWARE", "Vequor"});
    // Creating the key also writes a section for its parent, and a blank line stands before each
    // section.
    std::vector<std::string> expected = {"", "[HKEY_LOCAL_MACHINE\\SOFTWARE]", "",
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor]"};
    for (const auto& c : cases) {
        hive.Set({"SOFTWARE", "Vequor"}, c.value);
        expected.push_back(c.line);
    }
    expected.push_back("");
    EXPECT_TRUE(hive.Modified());
    EXPECT_EQ(hive.Text(), kHeader + Lines(expected));

    const Hive read = Parsed(hive.Text());
    for (const auto& c : cases) {
        EXPECT_EQ(Lookup(read, {"software", "VEQUOR"}, c.value.name), c.value) << c.line;
    }
}

TEST(RegistryText, LongHexValuesWrapAsAnExportDoesAndReadBack) {
    Hive hive;
    // 300 letters and two zeros become 604 bytes as UTF-16, far more than one line may hold.
    const Value value{"Multi", RS::kRegMultiSz, std::string(300, 'x') + std::string("\0\0", 2)};
    hive.Set({"Lungo"}, value);
    const std::string text = hive.Text();
    // A wrapped line ends in a comma and a backslash, and the next one starts with two spaces.
    EXPECT_NE(text.find(",\\\n  78,00,"), std::string::npos);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // Measures the line without its line feed but with the backslash that continues it.
        EXPECT_LE(end - start, 80u);
    }
    EXPECT_EQ(Lookup(Parsed(text), {"lungo"}, "Multi"), value);
}

TEST(RegistryText, ContinuationLinesJoinOnlyWhileTheyLookLikeHex) {
    // A hex line that ends in a backslash asks for more, but the next line is joined only if it
    // looks like hex itself. When it is a value or key line instead, only "A" is lost: joining it
    // anyway would take "B" down as well.
    const struct {
        const char* what;
        std::string lines;
        std::optional<std::string> a;  // the data of "A", nullopt when it cannot be read
        bool bReadable;
    } cases[] = {
        {"over three lines", "\"A\"=hex:41,\\\n  42,\\\n  43\n\"B\"=\"b\"\n", "ABC", true},
        {"upper-case digits and tabs", "\"A\"=hex:4A,\\\n\t4B\n\"B\"=\"b\"\n", "JK", true},
        {"a value line cannot go on", "\"A\"=hex:41,\\\n\"B\"=\"b\"\n", std::nullopt, true},
        {"the file ends in the middle", "\"B\"=\"b\"\n\"A\"=hex:41,\\\n", std::nullopt, true},
        {"a line that does not end in \\ ends it", "\"A\"=hex:41\n  42\n\"B\"=\"b\"\n", "A", true},
        {"a quoted text never goes on", "\"A\"=\"x\"\\\n  42\n\"B\"=\"b\"\n", std::nullopt, true},
        {"the next key line is no continuation", "\"A\"=hex:41,\\\n[HKEY_LOCAL_MACHINE\\L]\n",
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\K]\n" + c.lines;
        const Hive hive = Parsed(text);
        const auto a = Lookup(hive, {"K"}, "A");
        EXPECT_EQ(a ? std::optional<std::string>(a->data) : std::nullopt, c.a);
        EXPECT_EQ(Lookup(hive, {"K"}, "B").has_value(), c.bReadable);
        EXPECT_EQ(hive.Text(), text) << "every line is kept as it was";
    }
}

TEST(RegistryText, ReadsAHandEditedExport) {
    // Has what an editor or a person may leave in a file: a byte-order mark, CR LF line ends,
    // spaces around the equals sign, an upper-case DWORD, the same key in two sections with
    // different case, and a last line without a line end.
    Hive hive = Parsed(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; written by hand\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor\\App]\r\n"
        "  \"Spazi\" = \"  dentro  \"  \r\n"
        "\"Percorso\"=\"C:\\Programmi\\Vequor\"\r\n"
        "\"Doppio\"=\"primo\"\r\n"
        "\"Numero\"=DWORD:0000FFFF\r\n"
        "\"Multi\"=hex(7):61,00,00,00,\\\r\n"
        "  62,00,00,00,\\\r\n"
        "  00,00\r\n"
        "@=\"radice dell'app\"\r\n"
        "\r\n"
        "[hkey_local_machine\\software\\vequor\\app]\r\n"
        "\"Doppio\"=\"secondo\"");
    const KeyPath app = {"SOFTWARE", "Vequor", "App"};
    EXPECT_TRUE(hive.Exists({"SOFTWARE", "Vequor"})) << "parents exist implicitly";
    EXPECT_TRUE(hive.HasSubKeys({"software"}));
    EXPECT_FALSE(hive.HasSubKeys(app));
    // The sample writes the path of "Percorso" with single backslashes, where this class would
    // double them; they are read as they stand, giving 19 characters and the zero.
    const Value cases[] = {
        {"Spazi", RS::kRegSz, std::string("  dentro  \0", 11)},
        {"Percorso", RS::kRegSz, std::string("C:\\Programmi\\Vequor\0", 20)},
        {"Doppio", RS::kRegSz, std::string("secondo\0", 8)},  // the last duplicate wins
        {"Numero", RS::kRegDword, Dword(0xFFFF)},
        {"Multi", RS::kRegMultiSz, std::string("a\0b\0\0", 5)},
        {"", RS::kRegSz, std::string("radice dell'app\0", 16)},
    };
    for (const Value& c : cases) EXPECT_EQ(Lookup(hive, app, c.name), c) << c.name;

    // A change keeps every line it does not touch and leaves a single "Doppio".
    hive.Set(app, {"doppio", RS::kRegSz, std::string("terzo\0", 6)});
    std::string text = hive.Text();
    // The byte-order mark and the carriage returns of the line ends are gone from the text, while
    // spaces within a line stay, as the next check shows.
    EXPECT_TRUE(text.starts_with(kHeader + "\n; written by hand\n")) << text;
    EXPECT_NE(text.find("  \"Spazi\" = \"  dentro  \"  \n"), std::string::npos);
    EXPECT_NE(text.find("  62,00,00,00,\\\n  00,00\n"), std::string::npos);
    // The new data goes where the last duplicate stood, in the second section, and "primo"
    // disappears from the first one.
    EXPECT_NE(text.find("[hkey_local_machine\\software\\vequor\\app]\n\"Doppio\"=\"terzo\"\n"),
              std::string::npos)
        << "the name keeps its spelling";
    EXPECT_EQ(text.find("primo"), std::string::npos);
    EXPECT_EQ(Lookup(Parsed(text), app, "Doppio"),
              (Value{"Doppio", RS::kRegSz, std::string("terzo\0", 6)}));

    // The parents existed only through this key; deleting it leaves them in place.
    hive.DeleteKey({"Software", "Vequor", "App"});
    // The key had two sections; if only one of them were removed, the other would still make it
    // exist.
    EXPECT_FALSE(hive.Exists(app));
    EXPECT_TRUE(hive.Exists({"SOFTWARE", "Vequor"}));
    text = hive.Text();
    EXPECT_NE(text.find("; written by hand\n"), std::string::npos);
    // No deeper key implies the parent any more, so it now needs a section line of its own, which
    // the parsed text did not have.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor]\n"), std::string::npos);
}

TEST(RegistryText, UnreadableLinesAreSkippedAndKeptThroughChanges) {
    // Each line fails in its own way, among them a number of nine digits, a quote that never
    // closes, text after the closing quote, three bytes where UTF-16 needs pairs (41,00,42), a
    // continuation that no hex follows, and a byte that is not valid UTF-8.
    const std::string unreadable[] = {
        "\"Rotto\"=dword:xyz",
        "\"Lungo\"=dword:123456789",
        "\"Senza fine\"=\"abc",
        "\"Coda\"=\"abc\" x",
        "Senza virgolette=1",
        "\"Dispari\"=hex(2):41,00,42",
        "\"Hex\"=hex:4g",
        "\"Tipo\"=hex(z):00",
        "\"Cancella\"=-",
        "\"Tronco\"=hex:41,\\",
        "\"Latin1\"=\"caff\xE8\"",
    };
    std::string content = kHeader + "\n[HKEY_LOCAL_MACHINE\\K]\n\"Prima\"=\"1\"\n";
    for (const auto& line : unreadable) content += line + "\n";
    // The key line without its closing bracket still ends K, and so does the section of another
    // root. The values below them must not be counted as values of K.
    content +=
        "\"Dopo\"=\"2\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\K\n"
        "\"Orfano\"=\"non di K\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Altro]\n"
        "\"Straniero\"=\"x\"\n";
    Hive hive = Parsed(content);
    EXPECT_EQ(hive.Text(), content);
    EXPECT_EQ(Lookup(hive, {"K"}, "Prima"), (Value{"Prima", RS::kRegSz, std::string("1\0", 2)}));
    EXPECT_EQ(Lookup(hive, {"K"}, "Dopo"), (Value{"Dopo", RS::kRegSz, std::string("2\0", 2)}));
    for (const char* name : {"Rotto", "Lungo", "Senza fine", "Coda", "Dispari", "Hex", "Tipo",
                             "Cancella", "Tronco", "Latin1", "Orfano", "Straniero"}) {
        EXPECT_EQ(Lookup(hive, {"K"}, name), std::nullopt) << name;
    }
    // A key under another root must not show up as a key of the same name under this one.
    EXPECT_FALSE(hive.Exists({"Altro"}));

    hive.Set({"K"}, {"Nuovo", RS::kRegDword, Dword(3)});
    // The unreadable "Rotto" line stays and a readable one is added. Since the old line is skipped
    // on reading, the text parsed below still gives 4.
    hive.Set({"K"}, {"Rotto", RS::kRegDword, Dword(4)});
    const std::string text = hive.Text();
    for (const auto& line : unreadable)
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Altro]\n\"Straniero\"=\"x\"\n"), std::string::npos);
    const Hive read = Parsed(text);
    EXPECT_EQ(Lookup(read, {"K"}, "Dopo"), (Value{"Dopo", RS::kRegSz, std::string("2\0", 2)}));
    EXPECT_EQ(Lookup(read, {"K"}, "Nuovo"), (Value{"Nuovo", RS::kRegDword, Dword(3)}));
    EXPECT_EQ(Lookup(read, {"K"}, "Rotto"), (Value{"Rotto", RS::kRegDword, Dword(4)}));
    EXPECT_EQ(Lookup(read, {"K"}, "Orfano"), std::nullopt);
}

TEST(RegistryText, AKeptLineEndingInItsOwnCarriageReturnsKeepsThemThroughRewrites) {
    // Reading takes one carriage return off a line end together with the line feed. The comment
    // has two, so one is its own; written back before a bare line feed, it would be lost at the
    // next reading. The text therefore has to keep both.
    const std::string testo = kHeader + ";\r\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n";
    std::string stampato = Parsed(testo).Text();
    for (int volta = 0; volta < 3; ++volta) {
        const std::string ancora = Parsed(stampato).Text();
        EXPECT_EQ(ancora, stampato) << "rewrite " << volta;
        stampato = ancora;
    }
    EXPECT_NE(stampato.find(";\r\r\n"), std::string::npos) << "the comment's own CR stays";
}

TEST(RegistryText, OnlyATextThatStartsWithTheHeaderIsAHive) {
    // A text of nothing but blanks is an empty hive. Any other must have the header first, with
    // only blanks and a byte-order mark allowed before it, and is otherwise refused as a whole
    // instead of being read in part.
    const struct {
        const char* what;
        std::string text;
        bool hive;
    } cases[] = {
        {"empty", "", true},
        {"blank lines only", " \n\r\n\t\n", true},
        {"the header alone", "Windows Registry Editor Version 5.00", true},
        {"blank lines and a byte-order mark first",
         "\xEF\xBB\xBF\n  Windows Registry Editor Version 5.00 \r\n", true},
        {"the old format", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n", false},
        {"another version", "Windows Registry Editor Version 4.00\n", false},
        {"UTF-16, as regedit writes it", std::string("\xFF\xFEW\0i\0n\0", 8), false},
        {"no header", "[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"x\"\n", false},
        {"a comment before the header", "; note\nWindows Registry Editor Version 5.00\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hive::Parse(c.text).has_value(), c.hive) << c.what;
    }
}

TEST(RegistryText, KeysComeIntoBeingWithTheirParentsAndTheFirstSpellingStays) {
    Hive hive = Parsed(kHeader + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor]\n");
    EXPECT_FALSE(hive.Modified());
    hive.Create({"software", "VEQUOR"});
    EXPECT_FALSE(hive.Modified()) << "an existing key is left as it is";
    // The two parts that exist keep the spelling of the parsed section, while the new ones take
    // the spelling given here.
    hive.Create({"software", "VEQUOR", "Nuova", "Sotto"});
    EXPECT_TRUE(hive.Modified());
    // Gives each part as the hive spells it; "altra" is not a key there, so it comes back as the
    // caller wrote it.
    EXPECT_EQ(hive.Spelling({"SOFTWARE", "vequor", "NUOVA", "altra"}),
              (KeyPath{"SOFTWARE", "Vequor", "Nuova", "altra"}));
    EXPECT_EQ(hive.Text(), kHeader +
                               "\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor]\n"
                               "\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor\\Nuova]\n"
                               "\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vequor\\Nuova\\Sotto]\n"
                               "\n");
    hive.Create({"Città"});
    EXPECT_TRUE(hive.Exists({"CITTÀ"})) << "case folds beyond ASCII";

    hive.Set({"SOFTWARE", "Vequor"}, {"V", RS::kRegDword, Dword(1)});
    // The result tells whether there was a value to remove, so the same call repeated returns
    // false.
    EXPECT_TRUE(hive.Delete({"software", "vequor"}, "v"));
    EXPECT_FALSE(hive.Delete({"software", "vequor"}, "v"));
    EXPECT_EQ(Lookup(hive, {"SOFTWARE", "Vequor"}, "V"), std::nullopt);
}

}  // namespace
}  // namespace platform::RegistryText
