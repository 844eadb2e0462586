#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace engine {

/// One package of an update run: its archive on the server, the bit that selects it in the
/// analysis result, the activity codes of the sequencer and of the unpacking step, and the
/// error that names a failed extraction.
struct Pacchetto {
    const char* nome;          // archive name on the server (after the customer code for formats)
    bool conSiglaCliente;      // the name starts with the customer code
    int32_t bit;               // bit of AggiornamentiRilevati
    int32_t decidi, copia, trasferimento, successivo;  // sequencer codes
    int32_t inizioScompattazione, fineScompattazione, erroreScompattazione;

    std::string NomeArchivio(const std::string& siglaCliente) const {
        return conSiglaCliente ? siglaCliente + nome : nome;
    }
};

/// The packages in the order they are unpacked and published; the sequencer fetches them in
/// the order of their decide codes, which puts the client package before the server patch.
inline constexpr std::array<Pacchetto, 7> kPacchetti = {{
    {"VQRNUpdate.zip", false, 1, 7, 39, 8, 9, 23, 24, 15},
    {"Vequor Server RN.zip", false, 4, 9, 40, 10, 11, 25, 26, 16},
    {"VQRNPatch.zip", false, 16, 13, 42, 14, 15, 29, 30, 17},
    {"Vequor Client RN.zip", false, 8, 11, 41, 12, 13, 27, 28, 18},
    {"VHRNPatch.zip", false, 32, 15, 43, 16, 17, 31, 32, 19},
    {"VQRNFormati.zip", true, 2, 17, 44, 18, 19, 33, 34, 20},
    {"VQRNFirme.zip", false, 64, 19, 45, 20, 21, 35, 36, 21},
}};

/// The manifest, its signature, its probe file and the prefix of every file in the Download
/// folder.
inline constexpr const char* kNomeManifesto = "VQRNUpdate.cfg";
inline constexpr const char* kNomeFirma = "VQRNUpdate.cfg.sig";
inline constexpr const char* kFileSondaManifesto = "tmp~VqRnUpdate.html";
inline constexpr const char* kPrefissoTemporaneo = "Tmp_";
/// The manifest's section of package digests: archive name = SHA-256 in hexadecimal.
inline constexpr const char* kSezioneDigest = "Sha256";
/// The update module program inside VQRNUpdate.zip.
inline constexpr const char* kProgrammaAggiornamento = "VQRNUpdate.exe";

}  // namespace engine
