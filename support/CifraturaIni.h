#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The encryption of the values that VqFileIni::WriteIniEncrypted stores: DoXor, a symmetric
/// stream cipher keyed by the INI key over the run-time's generator (platform::VbRandom), and
/// Stretch, the printable form of the bytes it gives. Both work on ANSI bytes, because existing
/// installations encrypted those; converting the program's UTF-8 text is the caller's part.
namespace support::CifraturaIni {

/// Printable form of 8-bit codes: 4 characters from ";" to "z" for every 3 codes, so n codes
/// take n + (n + 2) / 3 characters.
std::string Stretch(std::string_view ansi);

/// The inverse of Stretch. A character below ";" raises VqErrore 5, as the run-time's Chr
/// refuses the negative code it makes.
std::string Shrink(std::string_view ansi);

/// True when `ansi` is a text Stretch can give: every character from ";" to "z", a length
/// that is never one more than a multiple of 4, and a last, incomplete group whose unused pairs
/// are 0. Clear text and hand edits mostly fail it; every stored value passes.
bool FormaStretch(std::string_view ansi);

/// True when decrypted bytes can be a typed text: no control character. Another key or seed
/// gives each byte a random value, so a value of n bytes passes by chance only (223/256)^n.
bool TestoDecifrato(std::string_view ansi);

/// XORs each byte with the key stream that the generator gives once `seme` and every byte of
/// `chiave` are folded into it: the same call encrypts and decrypts. Each call starts a fresh
/// generator, so the stream restarts every time and no other user of a generator is disturbed.
/// `seme` is meant to be negative, which restarts the run-time's sequence as the stored values
/// require.
std::string DoXor(std::string_view ansi, std::string_view chiave, int16_t seme);

}  // namespace support::CifraturaIni
