// How long a publication leaves the folder between two sets: the time from the first rename
// of a set to the end of its last, over a set of the sizes real packages have.
//
//   vqrn-bench-publish CARTELLA [INSIEMI]
//
// CARTELLA is an existing, empty folder on the disk to measure. Two source sets are written
// there once, then INSIEMI sets (default 20) are published one over the other, alternating,
// as hard links, and up to 5 more as a folder without hard links takes them (copies, and the
// backups taken by renames inside the burst). Prints one line of key=value figures per mode.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ReplacementSet.h"

namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;
using Step = platform::ReplacementSet::Step;

// Names and sizes in MiB of a full set: installers and patches as the product ships them.
struct File {
    const char* nome;
    int mib;
};
constexpr File kInsieme[] = {{"VQRNUpdate.zip", 2},       {"Vequor Server RN.zip", 120}, {"VQRNPatch.zip", 25},
                             {"Vequor Client RN.zip", 80}, {"VHRNPatch.zip", 15},        {"CLVQRNFormati.zip", 10},
                             {"VQRNFirme.zip", 5}};

void Scrivi(const fs::path& file, int mib, char seme) {
    std::string blocco(1 << 20, seme);
    for (size_t i = 0; i < blocco.size(); i += 4096) blocco[i] = static_cast<char>(i / 4096);
    std::ofstream uscita(file, std::ios::binary);
    for (int i = 0; i < mib; ++i) uscita.write(blocco.data(), static_cast<std::streamsize>(blocco.size()));
}

void ScriviSorgente(const fs::path& cartella, char seme) {
    fs::create_directories(cartella);
    for (const File& file : kInsieme) Scrivi(cartella / file.nome, file.mib, seme);
    std::ofstream(cartella / "VQRNUpdate.cfg") << "[Ini]\r\nVersione=0002.0000.0000.0000\r\n" << seme << "\r\n";
    std::ofstream(cartella / "VQRNUpdate.cfg.sig") << std::string(64, seme);
    ::sync();
}

double Mediana(std::vector<double> valori) {
    std::sort(valori.begin(), valori.end());
    return valori[valori.size() / 2];
}

// Publishes `insiemi` sets alternating between the two sources; prints the figures.
void Misura(const char* modo, const fs::path& radice, int insiemi, bool senzaCollegamenti) {
    Orologio::time_point primo, fine;
    bool inRaffica = false;
    const platform::FileSystem fso([&](Step passo, const std::string&) {
        if (passo == Step::Rename && !inRaffica) {
            inRaffica = true;
            primo = Orologio::now();
        } else if (passo == Step::Flush && inRaffica) {
            fine = Orologio::now();  // the flush of the folder that follows the last rename
            inRaffica = false;
        }
        return senzaCollegamenti && passo == Step::Link ? EPERM : 0;
    });
    const std::string pubblicazione = (radice / "Pubblicazione").string();
    std::vector<double> raffiche, intere;
    for (int i = 0; i < insiemi; ++i) {
        const fs::path sorgente = radice / (i % 2 == 0 ? "NuovoA" : "NuovoB");
        const auto inizio = Orologio::now();
        platform::ReplacementSet insieme = fso.ReplaceAsSet(pubblicazione);
        for (const File& file : kInsieme) insieme.Link(file.nome, (sorgente / file.nome).string());
        for (const char* nome : {"VQRNUpdate.cfg.sig", "VQRNUpdate.cfg"}) {
            insieme.Copy(nome, (sorgente / nome).string());
        }
        insieme.Commit();
        intere.push_back(std::chrono::duration<double>(Orologio::now() - inizio).count());
        raffiche.push_back(std::chrono::duration<double, std::micro>(fine - primo).count());
    }
    std::printf("modo=%s insiemi=%d raffica_mediana_us=%.0f raffica_min_us=%.0f raffica_max_us=%.0f "
                "pubblicazione_mediana_s=%.4f\n",
                modo, insiemi, Mediana(raffiche), *std::min_element(raffiche.begin(), raffiche.end()),
                *std::max_element(raffiche.begin(), raffiche.end()), Mediana(intere));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s CARTELLA [INSIEMI]\n", argv[0]);
        return 2;
    }
    try {
        const fs::path radice = argv[1];
        const int insiemi = argc == 3 ? std::max(1, std::stoi(argv[2])) : 20;
        ScriviSorgente(radice / "NuovoA", 'a');
        ScriviSorgente(radice / "NuovoB", 'b');
        fs::create_directories(radice / "Pubblicazione");
        Misura("collegamenti", radice, insiemi, false);
        Misura("copie", radice, std::min(insiemi, 5), true);
        fs::remove_all(radice / "NuovoA");
        fs::remove_all(radice / "NuovoB");
        fs::remove_all(radice / "Pubblicazione");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
