// The resource library of VqRnWebUpdateResDll over real library files: the running executable,
// ELF files with a `vqres` section and PE files with a resource directory, written here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/ProgramPath.h"
#include "platform/VqErrore.h"
#include "support/VqRnWebUpdateResDll.h"

namespace {

using platform::ErroreCorrente;
using support::StdPicture;
using support::VqRnWebUpdateResDll;
using Id = std::variant<uint16_t, std::u16string>;

// Writes the low byte first whatever the host's byte order, so 0x1030 goes out as 30 10. Put32 and
// Put64 are built from it and keep that order, which ELF, PE and .res data here all share.
void Put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}
// Overwrites four bytes already written, which is how offsets known only later get filled in. The
// field must already exist in full: replacing at the very end would lengthen the string and shift
// what follows.
void Set32(std::string& out, size_t at, uint32_t v) {
    std::string b;
    Put32(b, v);
    out.replace(at, 4, b);
}
// Pads with zeros up to a multiple of `n`, counted from the start of the string, so the result is
// a file or section alignment only when `out` begins where that file or section does. `n` must not
// be zero.
void Align(std::string& out, size_t n) {
    while (out.size() % n != 0) out += '\0';
}

// One resource to be written. Type and name are each either a 16-bit number or a UTF-16 text, and
// both writers encode the two forms differently, so `uint16_t(7)` and `u"7"` are different names.
struct Risorsa {
    Id tipo;
    Id nome;
    std::string dati;
    bool fuoriDalFile = false;  // PE only: the data entry points past the section
};

/// A compiled resource file (.res) holding `risorse`.
std::string FileRes(const std::vector<Risorsa>& risorse) {
    std::string out;
    // A numeric id is the marker 0xFFFF followed by the number; a text id is its UTF-16 units with
    // a closing zero. A reader tells them apart by the first unit.
    auto id = [](std::string& h, const Id& v) {
        if (auto n = std::get_if<uint16_t>(&v)) {
            Put16(h, 0xFFFF);
            Put16(h, *n);
        } else {
            for (char16_t c : std::get<std::u16string>(v)) Put16(h, c);
            Put16(h, 0);
        }
    };
    // The header is built apart because its own length has to be written before it. The 8 added to
    // `h.size()` stands for the two size fields in front: with text type CUSTOM and a numeric
    // name, 14 + 4 + 8 = 26 bytes are padded to 28, 16 fixed bytes follow, and the header size is
    // 44.
    auto voce = [&](const Id& tipo, const Id& nome, const std::string& dati) {
        std::string h;
        id(h, tipo);
        id(h, nome);
        while ((h.size() + 8) % 4 != 0) h += '\0';
        Put32(h, 0);
        Put16(h, 0x1030);
        Put16(h, 0x0410);
        Put32(h, 0);
        Put32(h, 0);
        // The data size is the unpadded one; the zeros added after the data only bring the next
        // entry to a 4-byte boundary.
        Put32(out, uint32_t(dati.size()));
        Put32(out, uint32_t(h.size() + 8));
        out += h + dati;
        Align(out, 4);
    };
    // A .res file opens with an empty entry of type 0 and name 0, 32 bytes long, which marks the
    // format.
    voce(uint16_t(0), uint16_t(0), "");
    for (const Risorsa& r : risorse) voce(r.tipo, r.nome, r.dati);
    return out;
}

/// A little-endian ELF64 file whose only contents are the .res bytes in section `vqres`.
std::string FileElf(const std::string& res, const std::string& sezione = "vqres") {
    // The length 11 is given because the literal holds zero bytes and would otherwise end at the
    // first. It also fixes where the section's own name starts in the table: offset 11, used in
    // the last section header below.
    const std::string nomi = std::string("\0.shstrtab\0", 11) + sezione + '\0';
    // The literal is split because E is a hex digit and would be taken into the \x7f escape.
    std::string out = "\x7f" "ELF";
    out += '\x02';  // 64-bit
    out += '\x01';  // little-endian
    out += '\x01';
    out.resize(16, '\0');
    Put16(out, 3);  // shared object
    Put16(out, 62);
    Put32(out, 1);
    Put64(out, 0);
    Put64(out, 0);
    // The section headers go at the end of the file, so their offset is written as zero here, at
    // byte 40, and replaced once the contents are in place.
    const size_t shoffAt = out.size();
    Put64(out, 0);
    Put32(out, 0);
    Put16(out, 64);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 64);
    // Three section headers follow, and number 1 is the one that holds the section names. Both
    // values must change with the calls at the end of this function.
    Put16(out, 3);
    Put16(out, 1);
    const size_t nomiAt = out.size();
    out += nomi;
    Align(out, 8);
    // With the default name this is byte 88: a 64-byte header, 17 bytes of names, then padding to
    // a multiple of 8.
    const size_t resAt = out.size();
    out += res;
    Align(out, 8);
    const size_t shoff = out.size();
    out.replace(shoffAt, 8, std::string(8, '\0'));
    std::string s;
    Put64(s, shoff);
    out.replace(shoffAt, 8, s);
    auto sezioneElf = [&](uint32_t nome, uint32_t tipo, uint64_t at, uint64_t size) {
        Put32(out, nome);
        Put32(out, tipo);
        Put64(out, tipo == 1 ? 2 : 0);  // SHF_ALLOC for vqres
        Put64(out, 0);
        Put64(out, at);
        Put64(out, size);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, 1);
        Put64(out, 0);
    };
    // ELF reserves section 0 as an empty entry. The name table and the resource section come next,
    // in the order the header's index expects.
    sezioneElf(0, 0, 0, 0);
    sezioneElf(1, 3, nomiAt, nomi.size());
    sezioneElf(11, 1, resAt, res.size());
    return out;
}

/// A PE32+ image with one .rsrc section holding `risorse` (one language each, 1040).
std::string FilePe(const std::vector<Risorsa>& risorse) {
    constexpr uint32_t kRva = 0x1000;
    // The resource tree: types, then names, then one language, then the data entries.
    std::vector<Id> tipi;
    // Each type is kept once, in the order it first appears, and its position becomes its entry
    // number in the root directory. CUSTOM occurs twice in `Contenuto` but gets one entry with two
    // names under it.
    for (const Risorsa& r : risorse) {
        if (std::find(tipi.begin(), tipi.end(), r.tipo) == tipi.end()) tipi.push_back(r.tipo);
    }
    std::string rsrc;
    std::vector<std::pair<size_t, std::u16string>> nomiDaScrivere;  // entry name field → text
    std::vector<std::pair<size_t, const Risorsa*>> datiDaScrivere;   // data entry → resource
    // Appends a directory table: 16 bytes of header, then 8 bytes for each key, and returns where
    // it starts. The second half of an entry stays zero until the caller knows the offset of its
    // child, and text keys are queued because their characters are stored after all the tables.
    auto directory = [&](const std::vector<Id>& chiavi) {
        const size_t at = rsrc.size();
        Put32(rsrc, 0);
        Put32(rsrc, 0);
        Put32(rsrc, 0);
        uint16_t nominati = 0;
        for (const Id& k : chiavi) nominati += std::holds_alternative<std::u16string>(k);
        Put16(rsrc, nominati);
        Put16(rsrc, uint16_t(chiavi.size() - nominati));
        for (const Id& k : chiavi) {
            if (auto n = std::get_if<uint16_t>(&k)) {
                Put32(rsrc, *n);
            } else {
                nomiDaScrivere.emplace_back(rsrc.size(), std::get<std::u16string>(k));
                Put32(rsrc, 0);
            }
            Put32(rsrc, 0);
        }
        return at;
    };
    const size_t radice = directory(tipi);
    for (size_t t = 0; t < tipi.size(); ++t) {
        std::vector<const Risorsa*> delTipo;
        std::vector<Id> nomi;
        for (const Risorsa& r : risorse) {
            if (r.tipo == tipi[t]) {
                delTipo.push_back(&r);
                nomi.push_back(r.nome);
            }
        }
        const size_t dirNomi = directory(nomi);
        // Entry `t` starts 16 + t * 8 bytes into the root, and its offset field 4 bytes further
        // on. The high bit says that the offset leads to another directory rather than to a data
        // entry.
        Set32(rsrc, radice + 16 + t * 8 + 4, 0x80000000u | uint32_t(dirNomi));
        for (size_t n = 0; n < delTipo.size(); ++n) {
            const size_t dirLingua = directory({uint16_t(0x410)});
            Set32(rsrc, dirNomi + 16 + n * 8 + 4, 0x80000000u | uint32_t(dirLingua));
            // No high bit here: the language entry is a leaf and points at the 16-byte data entry
            // appended just below. The offset must be taken before that append.
            Set32(rsrc, dirLingua + 16 + 4, uint32_t(rsrc.size()));
            datiDaScrivere.emplace_back(rsrc.size(), delTipo[n]);
            rsrc += std::string(16, '\0');
        }
    }
    // Texts are stored with a length in front and no closing zero, so CUSTOM takes 2 + 12 bytes.
    // In the name field the high bit marks an offset to a text instead of a numeric id.
    for (const auto& [campo, testo] : nomiDaScrivere) {
        Set32(rsrc, campo, 0x80000000u | uint32_t(rsrc.size()));
        Put16(rsrc, uint16_t(testo.size()));
        for (char16_t c : testo) Put16(rsrc, c);
    }
    // Directory offsets count from the start of the section, but a data entry holds an address in
    // the loaded image, hence the added `kRva`. A resource marked `fuoriDalFile` gets 0x101000,
    // far beyond this section, while its size stays true.
    for (const auto& [voce, r] : datiDaScrivere) {
        Align(rsrc, 4);
        Set32(rsrc, voce, r->fuoriDalFile ? kRva + 0x100000 : kRva + uint32_t(rsrc.size()));
        Set32(rsrc, voce + 4, uint32_t(r->dati.size()));
        rsrc += r->dati;
    }
    // The section is padded to 0x200 because its size is also written as the raw size in the
    // section header, and the data starts at file offset 0x200.
    Align(rsrc, 0x200);

    std::string out = "MZ";
    // The field at 0x3C holds the offset of the PE signature, which follows directly at 0x40.
    out.resize(0x3C, '\0');
    Put32(out, 0x40);
    out += std::string("PE\0\0", 4);
    Put16(out, 0x8664);
    Put16(out, 1);
    out += std::string(12, '\0');
    // The optional header is 240 bytes: 112 up to and including the directory count, then 16
    // directories of 8 bytes. Resizing to 108 leaves room for exactly that count.
    Put16(out, 240);
    Put16(out, 0x2022);
    const size_t opzionale = out.size();
    Put16(out, 0x20B);
    out.resize(opzionale + 108, '\0');
    Put32(out, 16);
    for (int k = 0; k < 16; ++k) {
        // Directory 2 is the resource directory. It covers the whole section, since the root table
        // sits at its first byte.
        Put32(out, k == 2 ? kRva : 0);
        Put32(out, k == 2 ? uint32_t(rsrc.size()) : 0);
    }
    out += std::string(".rsrc\0\0\0", 8);
    Put32(out, uint32_t(rsrc.size()));
    Put32(out, kRva);
    Put32(out, uint32_t(rsrc.size()));
    Put32(out, 0x200);
    out += std::string(16, '\0');
    out.resize(0x200, '\0');
    return out + rsrc;
}

/// A 32-bit icon image (BITMAPINFOHEADER, pixels, mask) of `lato` pixels.
std::string ImmagineIcona(int lato) {
    std::string out;
    Put32(out, 40);
    Put32(out, uint32_t(lato));
    // An icon's header gives twice the height because it counts the pixels and the mask below
    // them. Mask rows are padded to 32 bits, so a side of 16 gives 40 + 1024 + 64 = 1128 bytes and
    // a side of 48 gives 40 + 9216 + 384 = 9640.
    Put32(out, uint32_t(lato * 2));
    Put16(out, 1);
    Put16(out, 32);
    out += std::string(24, '\0');
    out += std::string(size_t(lato * lato * 4), '\x7f');
    out += std::string(size_t(lato * ((lato + 31) / 32) * 4), '\0');
    return out;
}

// Builds the directory resource that names its images by id; the images themselves are separate
// resources. Icon entries hold the sides as single bytes, while cursor entries hold 16-bit sides
// with the height doubled. Either way an entry takes 14 bytes.
std::string GruppoIcone(const std::vector<std::pair<int, uint16_t>>& immagini, bool cursore = false) {
    std::string out;
    Put16(out, 0);
    Put16(out, cursore ? 2 : 1);
    Put16(out, uint16_t(immagini.size()));
    for (const auto& [lato, id] : immagini) {
        if (cursore) {
            Put16(out, uint16_t(lato));
            Put16(out, uint16_t(lato * 2));
        } else {
            out += char(lato);
            out += char(lato);
            out += '\0';
            out += '\0';
        }
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, uint32_t(ImmagineIcona(lato).size()));
        Put16(out, id);
    }
    return out;
}

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

const std::string kWave = "RIFF\x24\0\0\0WAVEfmt ";

/// What the libraries of these tests hold.
std::vector<Risorsa> Contenuto() {
    // A cursor image starts with its hot spot, two 16-bit coordinates, here 3 and 5. An icon image
    // has nothing in front of its bitmap header.
    std::string cursore;
    Put16(cursore, 3);
    Put16(cursore, 5);
    cursore += ImmagineIcona(32);
    return {
        {u"CUSTOM", uint16_t(7), "dati personalizzati"},
        {u"CUSTOM", uint16_t(9), ""},
        {uint16_t(10), uint16_t(3), "rcdata"},
        {u"TESTO", uint16_t(5), "perch\xe9"},  // ANSI (Windows-1252)
        {u"WAVE", uint16_t(1), kWave},
        {uint16_t(3), uint16_t(1), ImmagineIcona(16)},
        {uint16_t(3), uint16_t(2), ImmagineIcona(48)},
        {uint16_t(3), uint16_t(3), std::string(60, '\xff')},  // no icon image
        {uint16_t(14), uint16_t(40), GruppoIcone({{16, 1}, {48, 2}})},
        {uint16_t(14), uint16_t(41), GruppoIcone({{16, 99}})},  // names a missing image
        {uint16_t(14), uint16_t(42), GruppoIcone({{32, 3}})},
        {uint16_t(14), uint16_t(43), "\0\0\1\0"},  // a truncated directory
        {uint16_t(2), uint16_t(50), "\x28\0\0\0"},  // a bitmap header cut short
        {uint16_t(1), uint16_t(4), cursore},
        {uint16_t(12), uint16_t(60), GruppoIcone({{32, 4}}, true)},
    };
}

// The current error is shared state that outlives a single test, so it is cleared on both sides: a
// failure recorded by one test can't satisfy or break a check in the next.
struct Libreria : ::testing::Test {
    void SetUp() override { platform::ErroreCorrente().Clear(); }
    void TearDown() override { platform::ErroreCorrente().Clear(); }

    std::string Scrivi(const std::string& nome, const std::string& bytes) {
        const std::string percorso = dir.File(nome);
        fixtures::WriteFile(percorso, bytes);
        return percorso;
    }

    fixtures::TempDir dir;
};

// Clears the error after checking it, so that each expected failure has to be recorded anew and a
// later check can't pass on a leftover.
void AttendiErrore(int32_t numero, const std::string& descrizione) {
    EXPECT_EQ(platform::ErroreCorrente().Numero, numero);
    EXPECT_EQ(platform::ErroreCorrente().Descrizione, descrizione);
    platform::ErroreCorrente().Clear();
}

TEST_F(Libreria, AnInstanceLoadsTheRunningExecutable) {
    VqRnWebUpdateResDll res;
    EXPECT_EQ(res.DllName(), platform::ProgramPath::ExecutableFile());
    EXPECT_EQ(platform::ErroreCorrente().Numero, 0);
    // The blanks around the type name are trimmed before it goes into the address.
    EXPECT_EQ(res.GetDllURL(101, "  CUSTOM "), "RES://" + res.DllName() + "/CUSTOM/101");
}

// The window's picture set, as the window loads it.
TEST_F(Libreria, ThePictureSetOfTheWindowIsInTheExecutable) {
    VqRnWebUpdateResDll res;
    // Type 1 asks for an icon and type 0 for a bitmap. Size 0 gives an icon of 32 by 32, while the
    // bitmaps come in their own size, such as 201 by 47 for 104.
    const struct {
        int32_t id;
        int32_t tipo;
        int32_t dimensione;
        int32_t larghezza;
        int32_t altezza;
    } casi[] = {
        {101, 1, 32, 32, 32}, {227, 1, 32, 32, 32}, {101, 1, 16, 16, 16}, {101, 1, 0, 32, 32},
        {116, 1, 24, 24, 24}, {117, 1, 24, 24, 24}, {119, 1, 24, 24, 24}, {120, 1, 24, 24, 24},
        {102, 0, 0, 200, 2},  {104, 0, 0, 201, 47},
    };
    for (const auto& c : casi) {
        const auto immagine = res.LoadDllPicture(c.id, c.tipo, c.dimensione);
        ASSERT_TRUE(immagine) << c.id;
        EXPECT_EQ(immagine->Type, c.tipo == 0 ? StdPicture::kBitmap : StdPicture::kIcon) << c.id;
        EXPECT_EQ(immagine->Width, c.larghezza) << c.id;
        EXPECT_EQ(immagine->Height, c.altezza) << c.id;
        // An icon file has 6 bytes of header and 16 for its one entry before the image, so 22
        // bytes is the least that could hold anything.
        ASSERT_GE(immagine->Data.size(), 22u) << c.id;
        EXPECT_EQ(platform::ErroreCorrente().Numero, 0) << c.id;
    }
    EXPECT_EQ(res.LoadDllIcon(101, 32)->Data, res.LoadDllPicture(101, 1, 32)->Data);
    EXPECT_EQ(res.LoadDllBitmap(104)->Data, res.LoadDllPicture(104, 0)->Data);
}

TEST_F(Libreria, MissingPicturesAreRecordedAndNeverRaised) {
    VqRnWebUpdateResDll res;
    // Some of these ids exist under the other type: 101 is an icon and 104 a bitmap. 65536 + 101
    // would find icon 101 if the id were cut to 16 bits; it must fail, and the message must show
    // 65637.
    const struct {
        int32_t id;
        int32_t tipo;
    } casi[] = {
        {999, 1}, {999, 0}, {101, 0}, {104, 1}, {101, 2}, {101, 7}, {-1, 1}, {65536 + 101, 1},
    };
    for (const auto& c : casi) {
        EXPECT_FALSE(res.LoadDllPicture(c.id, c.tipo, 32)) << c.id << " " << c.tipo;
        AttendiErrore(326, "Picture resource with Identifier " + std::to_string(c.id) + " not found.");
    }
    EXPECT_FALSE(res.LoadDllIcon(4242));
    AttendiErrore(326, "Picture resource with Identifier 4242 not found.");
    EXPECT_FALSE(res.LoadDllCursor(101));
    AttendiErrore(326, "Picture resource with Identifier 101 not found.");
}

// Covers a missing file, plain text, an ELF file whose section name differs only in case, one
// whose section is three stray bytes, a directory and an empty path.
TEST_F(Libreria, AFileThatIsNoLibraryLeavesNoLibraryAndRecords48) {
    const std::string testo = Scrivi("testo.dll", "non una libreria");
    const std::string senzaSezione = Scrivi("altra.so", FileElf(FileRes(Contenuto()), "vqreS"));
    const std::string resGuasto = Scrivi("guasta.so", FileElf("\x01\x02\x03"));
    for (const std::string& percorso :
         {dir.File("manca.dll"), testo, senzaSezione, resGuasto, dir.Path().string(), std::string()}) {
        VqRnWebUpdateResDll res;
        // Proves that a library was loaded before the bad path is set; without it the later checks
        // would also pass on an object that never had one.
        ASSERT_TRUE(res.LoadDllIcon(101, 32));
        res.DllName(percorso);
        AttendiErrore(48, "Error in loading DLL: " + percorso);
        EXPECT_EQ(res.DllName(), "") << percorso;
        // The library loaded before is gone.
        EXPECT_FALSE(res.LoadDllIcon(101, 32)) << percorso;
        AttendiErrore(326, "Picture resource with Identifier 101 not found.");
        EXPECT_TRUE(res.LoadDllData(7).empty());
        EXPECT_EQ(res.GetDllURL(7), "");
        EXPECT_FALSE(res.PlayWave(1));
    }
}

// The same contents as an ELF section and as a PE resource directory read the same.
TEST_F(Libreria, ElfAndPeLibrariesGiveTheirDataTextsAndPictures) {
    // Both formats run through the same expectations, so a difference between the two readers
    // shows up under the path in the trace.
    for (const std::string& percorso : {Scrivi("prova.so", FileElf(FileRes(Contenuto()))),
                                        Scrivi("prova.dll", FilePe(Contenuto()))}) {
        SCOPED_TRACE(percorso);
        VqRnWebUpdateResDll res;
        res.DllName(percorso);
        res.DllName(percorso);  // loaded again: the first load is released
        ASSERT_EQ(res.DllName(), percorso);
        EXPECT_EQ(platform::ErroreCorrente().Numero, 0);

        EXPECT_EQ(res.LoadDllData(7), Bytes("dati personalizzati"));
        // The type name is matched without regard to case, and `#10` means the numeric type 10,
        // not a text.
        EXPECT_EQ(res.LoadDllData(7, "custom"), Bytes("dati personalizzati"));
        EXPECT_EQ(res.LoadDllData(3, "#10"), Bytes("rcdata"));
        // The stored byte E9 is Windows-1252 and comes back as the UTF-8 pair C3 A9.
        EXPECT_EQ(res.LoadDllText(5, "TESTO"), "perch\xc3\xa9");
        // An empty resource and a missing one both return no bytes. Only the recorded error tells
        // them apart: none for 9, 326 for 8.
        EXPECT_TRUE(res.LoadDllData(9).empty()) << "an empty resource";
        EXPECT_TRUE(VqRnWebUpdateResDll::IsArrayEmpty(res.LoadDllData(9)));
        EXPECT_EQ(platform::ErroreCorrente().Numero, 0) << "an empty resource is no failure";
        EXPECT_TRUE(res.LoadDllData(8).empty());
        AttendiErrore(326, "Custom resource with Identifier 8 not found.");
        EXPECT_TRUE(res.LoadDllData(7, "ALTRO").empty());
        AttendiErrore(326, "Custom resource with Identifier 7 not found.");
        EXPECT_TRUE(res.LoadDllData(70000).empty());
        AttendiErrore(326, "Custom resource with Identifier 70000 not found.");

        // Group 40 holds 16 and 48: exact, the smallest wider, the widest.
        const struct {
            int32_t dimensione;
            int32_t mostrata;
            char larghezzaNelFile;
        } icone[] = {{16, 16, 16}, {48, 48, 48}, {24, 24, 48}, {0, 32, 48}, {64, 64, 48}};
        for (const auto& c : icone) {
            const auto icona = res.LoadDllIcon(40, c.dimensione);
            ASSERT_TRUE(icona) << c.dimensione;
            EXPECT_EQ(icona->Type, StdPicture::kIcon);
            EXPECT_EQ(icona->Width, c.mostrata);
            EXPECT_EQ(icona->Height, c.mostrata);
            ASSERT_GT(icona->Data.size(), 6u + 16 + 40);
            EXPECT_EQ(icona->Data[4], 1) << "one image in the icon file";
            // Byte 4 is the low byte of the image count, and byte 6 is the width in the first
            // entry.
            EXPECT_EQ(char(icona->Data[6]), c.larghezzaNelFile) << c.dimensione;
        }
        const auto cursore = res.LoadDllCursor(60);
        ASSERT_TRUE(cursore);
        EXPECT_EQ(cursore->Type, StdPicture::kIcon) << "cursors come as icons";
        EXPECT_EQ(cursore->Width, 32);
        // The 4 hot spot bytes are not carried over: 6 + 16 + 4264 = 4286 for a side of 32.
        EXPECT_EQ(cursore->Data.size(), 6u + 16 + ImmagineIcona(32).size()) << "hot spot dropped";

        // These groups exist but can't give a picture, so the error is 481 and not the 326 of an
        // absent id. A negative size on the good group 40 ends the same way.
        for (int32_t id : {41, 42, 43}) {
            EXPECT_FALSE(res.LoadDllIcon(id, 16)) << id;
            AttendiErrore(481, "InvalId Picture");
        }
        EXPECT_FALSE(res.LoadDllBitmap(50));
        AttendiErrore(481, "InvalId Picture");
        EXPECT_FALSE(res.LoadDllIcon(40, -1));
        AttendiErrore(481, "InvalId Picture");
    }
}

TEST_F(Libreria, PeDataOutsideTheFileIsFoundButNotLoaded) {
    std::vector<Risorsa> contenuto = Contenuto();
    contenuto.push_back({u"CUSTOM", uint16_t(8), "perso", true});
    VqRnWebUpdateResDll res;
    res.DllName(Scrivi("fuori.dll", FilePe(contenuto)));
    EXPECT_TRUE(res.LoadDllData(8).empty());
    // The entry is in the directory, so this is not the 326 of a missing resource; its address
    // leads to no bytes in the file, which is a loading error of its own.
    AttendiErrore(31037, "Error loading from file");
    EXPECT_EQ(res.LoadDllData(7), Bytes("dati personalizzati")) << "the rest stays readable";
}

// Every cut and every single-byte change of a library is loaded or refused, never read out of
// bounds (the sanitizer build checks) and never half-trusted.
TEST_F(Libreria, DamagedLibrariesAreReadSafely) {
    const std::vector<Risorsa> piccolo = {{u"CUSTOM", uint16_t(7), "abc"},
                                          {uint16_t(14), uint16_t(40), GruppoIcone({{16, 1}})},
                                          {uint16_t(3), uint16_t(1), ImmagineIcona(16)}};
    for (const std::string& intero : {FilePe(piccolo), FileElf(FileRes(piccolo))}) {
        const std::string percorso = dir.File("danno.bin");
        // Cuts are tried at each length up to 0x240, which takes in the PE headers and the root
        // resource table, then at every 37th. Length 0 gives an empty file.
        for (size_t n = 0; n < intero.size(); n += (n < 0x240 ? 1 : 37)) {
            fixtures::WriteFile(percorso, intero.substr(0, n));
            VqRnWebUpdateResDll res;
            res.DllName(percorso);
            (void)res.LoadDllData(7);
            (void)res.LoadDllIcon(40, 16);
        }
        for (size_t at = 0; at < intero.size(); at += (at < 0x240 ? 1 : 13)) {
            // The three values put a zero, the largest signed byte and all bits set into sizes,
            // counts and offsets. Nothing is asserted about the results, since a changed byte may
            // leave the library readable.
            for (char valore : {'\0', '\x7f', '\xff'}) {
                std::string b = intero;
                b[at] = valore;
                fixtures::WriteFile(percorso, b);
                VqRnWebUpdateResDll res;
                res.DllName(percorso);
                (void)res.LoadDllData(7);
                (void)res.LoadDllIcon(40, 16);
            }
        }
    }
    platform::ErroreCorrente().Clear();
}

TEST_F(Libreria, SaveDllDataWritesKeepsOrReplacesTheFile) {
    VqRnWebUpdateResDll res;
    res.DllName(Scrivi("prova.so", FileElf(FileRes(Contenuto()))));
    const std::string nuovo = dir.File("nuovo.bin");
    EXPECT_EQ(res.SaveDllData(7, nuovo, "CUSTOM", false), 0);
    EXPECT_EQ(fixtures::ReadFile(nuovo), "dati personalizzati");

    const std::string esistente = Scrivi("esistente.bin", "vecchio");
    // Keeping an existing file counts as success: the result is 0 although nothing was written.
    EXPECT_EQ(res.SaveDllData(7, esistente, "CUSTOM", false), 0);
    EXPECT_EQ(fixtures::ReadFile(esistente), "vecchio") << "kept without overwrite";
    EXPECT_EQ(res.SaveDllData(3, esistente, "#10", true), 0);
    EXPECT_EQ(fixtures::ReadFile(esistente), "rcdata");

    // Missing data destroys nothing, and the current error is left clear.
    EXPECT_EQ(res.SaveDllData(8, esistente, "CUSTOM", true), 326);
    EXPECT_EQ(fixtures::ReadFile(esistente), "rcdata");
    // Saving treats an empty resource as missing and returns 326, unlike `LoadDllData`, which
    // records no error for the same id.
    EXPECT_EQ(res.SaveDllData(9, dir.File("vuoto.bin"), "CUSTOM", false), 326);
    EXPECT_FALSE(std::filesystem::exists(dir.File("vuoto.bin")));
    EXPECT_EQ(platform::ErroreCorrente().Numero, 0);

    // A missing folder gives 76 and a target that is itself a directory gives 75.
    EXPECT_EQ(res.SaveDllData(7, dir.File("manca/nuovo.bin"), "CUSTOM", false), 76);
    EXPECT_EQ(res.SaveDllData(7, dir.Path().string(), "CUSTOM", true), 75);
    // The three entries are prova.so, nuovo.bin and esistente.bin, so any file added to this test
    // changes the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              3)
        << "no temporary file is left behind";
}

TEST_F(Libreria, PlayWaveHandsTheSoundToThePlayerOnItsInput) {
    VqRnWebUpdateResDll res;
    EXPECT_EQ(res.LettoreAudio(), "aplay -q");
    res.DllName(Scrivi("prova.so", FileElf(FileRes(Contenuto()))));
    // The script collects its input under another name and then renames it, so the output appears
    // only when complete. The wait below looks only for existence and could otherwise read half a
    // file.
    const std::string lettore = Scrivi("lettore.sh", "#!/bin/sh\ncat > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    ::chmod(lettore.c_str(), 0755);
    const std::string uscita = dir.File("suonato.wav");
    // The command is split at blanks, and a run of them counts as one separator: the script gets
    // the output path as its first argument.
    res.LettoreAudio(lettore + "   " + uscita);

    EXPECT_FALSE(res.PlayWave(2)) << "no such sound";
    ASSERT_TRUE(res.PlayWave(1));
    // The player runs on its own after `PlayWave` returns, so the output is polled for, up to 20
    // seconds.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(uscita) && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fixtures::ReadFile(uscita), kWave);

    res.LettoreAudio(dir.File("nessun-lettore"));
    EXPECT_FALSE(res.PlayWave(1));
}

TEST_F(Libreria, GetDllUrlNeedsANameOfAtMost256Characters) {
    VqRnWebUpdateResDll res;
    const std::string base = dir.File("");
    for (size_t lunghezza : {size_t(256), size_t(257)}) {
        // The whole path is brought to the wanted length, with 3 characters for the extension. The
        // temporary directory's path must be short enough, as the subtraction is unsigned.
        const std::string nome = base + std::string(lunghezza - base.size() - 3, 'x') + ".so";
        ASSERT_EQ(nome.size(), lunghezza);
        fixtures::WriteFile(nome, FileElf(FileRes(Contenuto())));
        res.DllName(nome);
        // The longer name still loads; only its address is refused. The id is not looked up
        // either, since -3 appears in the address as it is.
        ASSERT_EQ(res.DllName(), nome);
        EXPECT_EQ(res.GetDllURL(-3, "WAVE"), lunghezza <= 256 ? "RES://" + nome + "/WAVE/-3" : "");
    }
}

}  // namespace
