#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

/// This process's resident memory as the kernel reports it in /proc/self/status.
namespace bench::MemoriaResidente {

/// The value in KiB of the line `chiave` ("VmRSS", "VmHWM"), or -1 when there is none.
inline int64_t KiB(const std::string& chiave) {
    std::ifstream status("/proc/self/status");
    std::string riga;
    while (std::getline(status, riga)) {
        if (riga.rfind(chiave + ":", 0) != 0) continue;
        std::istringstream valore(riga.substr(chiave.size() + 1));
        int64_t kib = -1;
        valore >> kib;
        return kib;
    }
    return -1;
}

/// Brings the peak (VmHWM) down to the present resident size, so that the peak read later
/// belongs to what ran after this call; false when the kernel did not take it.
inline bool AzzeraPicco() {
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        if (!clear.flush()) return false;
    }
    return KiB("VmHWM") <= KiB("VmRSS") + 64;
}

}  // namespace bench::MemoriaResidente
