#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AmbienteMotore.h"
#include "fixtures/NginxServer.h"

namespace engine {

/// Runs of an engine whose transfers are real, on the test's manual clock.

/// Ticks until `fatto` holds, letting the transfers' events arrive between ticks; fails the
/// test after a minute.
void EseguiFinche(AmbienteMotore& a, const std::function<bool()>& fatto);
/// Asks for a run and ticks until it is over (activity back to 0).
void Esegui(AmbienteMotore& a);
/// The events so far without the progress reports; then forgets them.
std::vector<std::string> Svolgimento(AmbienteMotore& a);
/// Brings the engine to state 4 with `url` as its update server, customer "CL" and the test
/// server's user.
void AvviaMotore(AmbienteMotore& a, const std::string& url, int32_t selezione = 15,
                 const std::string& password = fixtures::NginxOptions{}.password);

}  // namespace engine
