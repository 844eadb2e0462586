#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

/// What every fuzz target shares: the fields of an input and the check that stops the run.
namespace fuzz {

/// The NUL-separated fields of an input: at most `count`, the last one taking the rest with its
/// NULs; missing fields are empty. NUL separates because none of the texts fed through fields
/// can hold one (an argument, an INI name, a URL).
inline std::vector<std::string> Campi(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> campi;
    std::string_view resto(reinterpret_cast<const char*>(data), size);
    while (campi.size() + 1 < count) {
        const size_t nul = resto.find('\0');
        if (nul == std::string_view::npos) break;
        campi.emplace_back(resto.substr(0, nul));
        resto.remove_prefix(nul + 1);
    }
    campi.emplace_back(resto);
    campi.resize(count);
    return campi;
}

/// The input whose Campi are `campi`, for the seed writer.
inline std::string Unisci(const std::vector<std::string>& campi) {
    std::string input;
    for (size_t i = 0; i < campi.size(); ++i) {
        if (i > 0) input += '\0';
        input += campi[i];
    }
    return input;
}

/// Stops the run as a crash (libFuzzer keeps the input) when a property does not hold. The
/// line says which one; it starts as libFuzzer's fork mode picks lines out of a job's log.
inline void Verifica(bool vero, const char* proprieta) {
    if (vero) return;
    std::fprintf(stderr, "ERROR: property broken: %s\n", proprieta);
    std::abort();
}

}  // namespace fuzz
