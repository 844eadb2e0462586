#pragma once

#include <filesystem>

#include "AmbienteMotore.h"

namespace engine {

/// Checks what a good run over the whole update set of fixtures::ScriviInsieme (customer "CL",
/// everything selected, nothing installed or published before) reported and left behind, alike
/// over scripted and real HTTP: every activity in order and error 8, all seven packages found,
/// the content unpacked into Nuovo with the manifest and without archive copies, the update
/// module program in place, the files published as `sito` holds them and their versions re-read,
/// and only the manifest probe left in Download. Takes the events recorded so far.
void VerificaEsecuzioneCompleta(AmbienteMotore& a, const std::filesystem::path& sito);

}  // namespace engine
