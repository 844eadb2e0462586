// URL building: any base address and file name. Beyond not crashing: the URL is the base, "/"
// and one path segment of unreserved characters and %XX escapes that decodes to the name
// exactly, and libcurl, parsing the URL as it will for the request, finds that same name as
// the last segment of the path.
// Input: base \0 file name.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string_view>

#include "Fuzz.h"
#include "platform/HttpTransfer.h"

namespace {

struct UrlCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TestoCurl {
    void operator()(char* testo) const { curl_free(testo); }
};

bool NonRiservato(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int Cifra(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The segment decoded, nothing when it holds anything but unreserved characters and %XX.
std::optional<std::string> Decodifica(std::string_view segmento) {
    std::string nome;
    for (size_t i = 0; i < segmento.size(); ++i) {
        if (NonRiservato(segmento[i])) {
            nome += segmento[i];
        } else if (segmento[i] == '%' && i + 2 < segmento.size() && Cifra(segmento[i + 1]) >= 0 &&
                   Cifra(segmento[i + 2]) >= 0) {
            nome += static_cast<char>(Cifra(segmento[i + 1]) * 16 + Cifra(segmento[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return nome;
}

// The last segment of the path that libcurl reads in `url`, decoded; nothing when libcurl
// refuses the URL. The path is split before decoding, as a server splits it.
std::optional<std::string> UltimoSegmentoCurl(const std::string& url) {
    const std::unique_ptr<CURLU, UrlCloser> analisi(curl_url());
    char* percorso = nullptr;
    if (curl_url_set(analisi.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(analisi.get(), CURLUPART_PATH, &percorso, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<char, TestoCurl> testo(percorso);
    const std::string_view segmenti(testo.get());
    return Decodifica(segmenti.substr(segmenti.rfind('/') + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto campi = fuzz::Campi(data, size, 2);
    const std::string& base = campi[0];
    const std::string& nome = campi[1];
    const std::string url = platform::HttpTransfer::FileUrl(base, nome);

    fuzz::Verifica(url.starts_with(base + "/"), "the URL starts with the base and a slash");
    const auto decodificato = Decodifica(std::string_view(url).substr(base.size() + 1));
    fuzz::Verifica(decodificato == nome, "the name is one segment that decodes to the name exactly");

    // A base that libcurl reads as an address with a path and nothing after it, and a name that
    // is no dot segment ("." and ".." name no file), travel as that name.
    const auto segmentoBase = UltimoSegmentoCurl(base);
    if (!segmentoBase || base.find_first_of("?#") != std::string::npos || nome.empty() || nome == "." || nome == "..") {
        return 0;
    }
    fuzz::Verifica(UltimoSegmentoCurl(url) == nome, "libcurl reads the name as the URL's last segment");
    return 0;
}
