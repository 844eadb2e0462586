// HTTP responses: a server on a loopback port answers every connection with the input and
// closes it; the client fetches one file through it with credentials. Beyond not crashing: the
// transfer always ends, with one State event, an Error before it only when no response came,
// and a documented error number; only a 200 answer without an error leaves a file, under its
// name alone, and the last progress report counts exactly its bytes.
// Input: the server's bytes.

#include <chrono>
#include <filesystem>
#include <set>

#include "Fuzz.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TempDir.h"
#include "platform/PlainMessageLoop.h"
#include "platform/WebClient.h"

namespace {

using platform::HttpTransfer;
using namespace std::chrono_literals;

// Far longer than any answer of a server that closes the connection takes.
constexpr int32_t kLimiteMs = 30000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fixtures::TempDir dir;
    const std::filesystem::path cartella = dir.Path() / "download";
    std::filesystem::remove_all(cartella);
    std::filesystem::create_directories(cartella);
    const std::string file = (cartella / "VQRNUpdate.cfg").string();

    fixtures::ScriptedServer server({std::string(reinterpret_cast<const char*>(data), size)});
    platform::PlainMessageLoop loop;
    int stati = 0, errori = 0, numero = 0;
    int64_t ricevuti = -1;
    bool finito = false;
    {
        platform::WebClientLimits limiti;
        limiti.connect = 5000ms;
        limiti.stall = 10s;
        platform::WebClient client(loop, limiti);
        client.OnProgress([&](int64_t r, int64_t) {
            fuzz::Verifica(stati == 0, "no progress after the end");
            fuzz::Verifica(r >= ricevuti, "progress never goes back");
            ricevuti = r;
        });
        client.OnError([&](int32_t n, const std::string&) {
            fuzz::Verifica(stati == 0, "an error comes before the end");
            ++errori;
            numero = n;
        });
        client.OnState([&] {
            ++stati;
            loop.Quit();
        });
        client.Url(server.Url("/vqrn/VQRNUpdate.cfg"));
        client.Get(file, "vqrnupdate", "Segreta.1");
        const uint32_t limite = loop.SetTimer(0, kLimiteMs, [&](uint32_t) { loop.Quit(); });
        loop.Run();
        loop.KillTimer(limite);
        finito = stati == 1;
        fuzz::Verifica(finito, "the transfer ends with one State event");
        fuzz::Verifica(client.State() == HttpTransfer::kStateIdle, "an ended transfer is idle");
        fuzz::Verifica(errori <= 1, "at most one error");
        static const std::set<int32_t> kNumeri = {
            HttpTransfer::kErrorInternal,           HttpTransfer::kErrorTimeout,
            HttpTransfer::kErrorNameNotResolved,    HttpTransfer::kErrorCannotConnect,
            HttpTransfer::kErrorConnectionAborted,  HttpTransfer::kErrorConnectionReset,
            HttpTransfer::kErrorSecureChannel,      HttpTransfer::kErrorInvalidCertificate};
        fuzz::Verifica(errori == 0 || kNumeri.count(numero) == 1, "error numbers are the documented ones");
        fuzz::Verifica(errori == 0 || client.StatusCode() == 0, "a failed transfer has no status");

        const bool atteso = errori == 0 && client.StatusCode() == 200;
        std::set<std::string> nomi;
        for (const auto& voce : std::filesystem::directory_iterator(cartella)) nomi.insert(voce.path().filename());
        fuzz::Verifica(nomi == (atteso ? std::set<std::string>{"VQRNUpdate.cfg"} : std::set<std::string>{}),
                       "only a 200 answer leaves a file, under its name alone");
        if (atteso) {
            const auto byte = static_cast<int64_t>(std::filesystem::file_size(file));
            fuzz::Verifica(byte == 0 ? ricevuti <= 0 : ricevuti == byte, "the last progress counts the file's bytes");
        }
    }
    return 0;
}
