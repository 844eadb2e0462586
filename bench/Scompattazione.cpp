// The engine's unpacking of one archive, for bench/run.sh to set against bsdtar and unzip.
//
//   vqrn-bench-unpack ARCHIVIO DESTINAZIONE
//
// DESTINAZIONE is an existing, empty folder. Prints one line of key=value figures; exits 1
// when the component reports an error.

#include <chrono>
#include <cstdio>
#include <exception>

#include "MemoriaResidente.h"
#include "engine/modUnzip.h"
#include "platform/UnzipComponent.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVIO DESTINAZIONE\n", argv[0]);
        return 2;
    }
    try {
        platform::UnzipComponent componente;
        const int64_t inattivo = bench::MemoriaResidente::KiB("VmRSS");
        const bool piccoAzzerato = bench::MemoriaResidente::AzzeraPicco();
        const auto inizio = std::chrono::steady_clock::now();
        const int32_t codice = engine::modUnzip::ScompattaArchivio(componente, argv[1], argv[2]);
        const auto fine = std::chrono::steady_clock::now();
        const int64_t picco = bench::MemoriaResidente::KiB("VmHWM");
        std::printf("codice=%d membri=%d scompattazione_s=%.4f sopra_inattivo_kib=%lld picco_azzerato=%d\n", codice,
                    componente.MemberCount(), std::chrono::duration<double>(fine - inizio).count(),
                    static_cast<long long>(picco - inattivo), piccoAzzerato ? 1 : 0);
        return codice == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
