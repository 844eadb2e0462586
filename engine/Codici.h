#pragma once

#include <cstdint>

/// The state, activity and error codes the engine reports (their texts are in the string
/// table) and the bits of the analysis result.
namespace engine::Codici {

inline constexpr int32_t kStatoInizializzato = 1;
inline constexpr int32_t kStatoArrestato = 2;
inline constexpr int32_t kStatoAvvioInCorso = 3;
inline constexpr int32_t kStatoAvviato = 4;
inline constexpr int32_t kStatoArrestoInCorso = 5;
inline constexpr int32_t kStatoTerminato = 6;
inline constexpr int32_t kStatoSospensioneInCorso = 7;
inline constexpr int32_t kStatoSospeso = 8;

inline constexpr int32_t kNessunaAttivita = 0;
inline constexpr int32_t kInizioEsecuzione = 1;
inline constexpr int32_t kSondaManifesto = 2;
inline constexpr int32_t kConnesso = 3;
inline constexpr int32_t kTrasferimentoManifesto = 4;
inline constexpr int32_t kManifestoDisponibile = 5;
inline constexpr int32_t kAnalisi = 6;
inline constexpr int32_t kAnalisiCompletata = 7;
/// The transfers of the formats and the signatures: refused or missing, they end no run.
inline constexpr int32_t kTrasferimentoFormati = 18;
inline constexpr int32_t kTrasferimentoFirme = 20;
inline constexpr int32_t kFineScaricamento = 21;
inline constexpr int32_t kInizioScompattazione = 22;
inline constexpr int32_t kFineEsecuzione = 37;
inline constexpr int32_t kCopiaManifesto = 38;
inline constexpr int32_t kTrasferimentoFallito = 46;

inline constexpr int32_t kNessunErrore = 0;
inline constexpr int32_t kErroreConnessione = 1;
inline constexpr int32_t kErroreDownload = 2;
inline constexpr int32_t kNessunAggiornamento = 3;
inline constexpr int32_t kVersioneManifesto = 4;
inline constexpr int32_t kErroreImprevisto = 5;
inline constexpr int32_t kAnnullato = 6;
inline constexpr int32_t kErroreWindowsInstaller = 7;
inline constexpr int32_t kAggiornamentoScaricato = 8;
inline constexpr int32_t kFileNonTrovato = 9;
inline constexpr int32_t kAggiornamentiBloccati = 10;
inline constexpr int32_t kRicercaNonAccessibile = 11;
inline constexpr int32_t kErrorePubblicazione = 12;
inline constexpr int32_t kFileNonInRicerca = 13;
inline constexpr int32_t kAutorizzazioneNegata = 14;
inline constexpr int32_t kStatoHttp = 22;

// Bits of AggiornamentiRilevati.
inline constexpr int32_t kTrovatoModulo = 1;
inline constexpr int32_t kTrovatiFormati = 2;
inline constexpr int32_t kTrovatoServerMsi = 4;
inline constexpr int32_t kTrovatoClientMsi = 8;
inline constexpr int32_t kTrovataServerPatch = 16;
inline constexpr int32_t kTrovataClientPatch = 32;
inline constexpr int32_t kTrovateFirme = 64;

/// The transfer codes: a transfer runs while the activity holds one of them.
constexpr bool Trasferimento(int32_t attivita) {
    return attivita == 2 || attivita == 4 || (attivita >= 8 && attivita <= 20 && attivita % 2 == 0);
}

}  // namespace engine::Codici
