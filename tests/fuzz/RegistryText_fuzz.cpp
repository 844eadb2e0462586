// Registry hive text: any text, then one value set as the registry functions set it. Beyond
// not crashing: a hive's text read and printed reads back to the same text (a rewrite keeps
// every line as it stands), and a value set into any key is found, type and data, once the
// hive has been printed and read again.
// Input: text \0 key path \0 value name \0 4 bytes of type then the data, names in ANSI bytes.

#include <algorithm>
#include <cstring>

#include "Fuzz.h"
#include "platform/Ansi.h"
#include "platform/RegistryText.h"

namespace {

namespace RT = platform::RegistryText;

// The registry functions refuse names that hold these; the fuzzer's names drop them.
std::string Memorizzabile(std::string testo) {
    std::erase_if(testo, [](char c) { return RT::kUnstorable.find(c) != std::string_view::npos; });
    return platform::Ansi::ToUtf8(testo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto campi = fuzz::Campi(data, size, 4);
    auto hive = RT::Hive::Parse(campi[0]);
    if (!hive) return 0;

    const std::string testo = hive->Text();
    const auto riletto = RT::Hive::Parse(testo);
    fuzz::Verifica(riletto.has_value(), "a printed hive reads back");
    fuzz::Verifica(riletto->Text() == testo, "a printed hive prints the same text again");

    const std::string percorso = Memorizzabile(campi[1]);
    const RT::KeyPath chiave = percorso.empty() ? RT::KeyPath{} : RT::SplitKeyPath(percorso);
    if (std::any_of(chiave.begin(), chiave.end(), [](const std::string& p) { return p.empty(); })) return 0;
    RT::Value valore{Memorizzabile(campi[2]), 0, {}};
    std::string_view resto = campi[3];
    if (resto.size() < 4) return 0;
    std::memcpy(&valore.type, resto.data(), 4);
    resto.remove_prefix(4);
    valore.data = RT::IsText(valore.type) ? platform::Ansi::ToUtf8(resto) : std::string(resto);

    hive->Set(chiave, valore);
    const std::string scritto = hive->Text();
    const auto dopo = RT::Hive::Parse(scritto);
    fuzz::Verifica(dopo.has_value(), "a hive with a value set reads back");
    fuzz::Verifica(dopo->Exists(chiave), "the key of a value set exists");
    const RT::Value* trovato = dopo->Find(chiave, valore.name);
    fuzz::Verifica(trovato != nullptr, "a value set is found after a rewrite");
    fuzz::Verifica(trovato->type == valore.type && trovato->data == valore.data,
                   "a value set reads back with its type and data");
    fuzz::Verifica(dopo->Text() == scritto,
                   "a hive with a value set prints the same text again");
    return 0;
}
