#pragma once

#include <cstdint>
#include <functional>
#include <string>

/// Small routines that start-up, the window and the engine share.
namespace support::modGenerale {

/// Mouse pointer kinds the program uses.
inline constexpr int32_t kPuntatorePredefinito = 0;
inline constexpr int32_t kPuntatoreClessidra = 11;
inline constexpr int32_t kPuntatoreFrecciaClessidra = 13;

/// Shows an application-wide pointer; the window installs it. Without one nothing is shown.
using GestorePuntatore = std::function<void(int32_t tipo)>;
void ImpostaGestorePuntatore(GestorePuntatore gestore);

/// Nested busy pointer: 11 and 13 open a busy section and show that pointer, 0 closes one and
/// restores the default only when no section is left open; any other kind does nothing.
/// Throws VqErrore 6 (overflow) when the 16-bit nesting counter would leave its range.
void ImpostaPuntatoreMouse(int32_t Tipo);
/// The nesting counter, for the window's checks.
int16_t ContatorePuntatoreMouse();

/// Parte × 100 ÷ Totale rounded half to even, for progress bars; 100 once the part reaches the
/// total and whenever the arithmetic overflows.
int16_t Percentuale(int32_t Totale, int32_t Parte);
/// The percentage a transfer's progress shows: 0 while nothing of it is known (no total and
/// nothing received, as while a server is silent before the body), Percentuale otherwise.
int16_t PercentualeTrasferimento(int32_t TotaleKB, int32_t KBScaricati);

/// A configured path with its environment references expanded and one trailing separator
/// dropped ("/" alone is kept: without it the root would become an empty path).
std::string EspandiPercorso(const std::string& Testo);

}  // namespace support::modGenerale
