/*
 * Builds the refusal text for a root process whose update tree belongs to an ordinary user; an
 * empty string lets the run go on. The owner is looked up first on the tree and then on its parent
 * folder, and the owner found decides both the wording and the command suggested. Each argument
 * passes through the quoting helper, so the command can be pasted into a shell.
 */
#include "support/EsecuzioneComeRoot.h"

#include <filesystem>
#include <optional>

#include "platform/FileOwner.h"
#include "platform/ProgramPath.h"

namespace support {

namespace {

/// `argomento` as a shell reads it back: as it is when it holds nothing the shell would take
/// apart, else in single quotes.
std::string PerLaShell(const std::string& argomento) {
    // An empty argument is not plain: unquoted it would vanish from the command line, so it comes
    // out as ''.
    const bool semplice = !argomento.empty() &&
                          argomento.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                      "0123456789@%_+=:,./-") == std::string::npos;
    if (semplice) return argomento;
    std::string testo = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : argomento) testo += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return testo + "'";
}

}  // namespace

std::string RifiutoEsecuzioneComeRoot(const std::string& aggiornamenti, const std::vector<std::string>& argomenti) {
    if (!platform::FileOwner::RunningAsSuperuser()) return {};
    std::string cartella = aggiornamenti;
    std::optional<platform::FileOwner::Owner> proprietario = platform::FileOwner::OwnerOf(cartella);
    // cartella moves together with the owner, because the message later compares it with
    // aggiornamenti to choose its wording.
    if (!proprietario) {
        cartella = std::filesystem::path(aggiornamenti).parent_path().string();
        proprietario = platform::FileOwner::OwnerOf(cartella);
    }
    // User 0 is root itself, whose files in its own tree hurt nobody.
    if (!proprietario || proprietario->user == 0) return {};

    std::string comando = PerLaShell(platform::ProgramPath::ExecutableFile());
    for (const std::string& argomento : argomenti) comando.append(" ").append(PerLaShell(argomento));
    const std::string& nome = proprietario->name;
    // An owner without a name is shown by uid.
    const std::string utente = nome.empty() ? "con uid " + std::to_string(proprietario->user) : nome;
    // runuser takes names only; a user the database does not know is reached by its numbers.
    const std::string come = nome.empty() ? "setpriv --reuid=" + std::to_string(proprietario->user) +
                                                " --regid=" + std::to_string(proprietario->group) + " --clear-groups -- "
                                          : "runuser -u " + PerLaShell(nome) + " -- ";
    const std::string dove = cartella == aggiornamenti
                                 ? "l'albero degli aggiornamenti '" + cartella + "'"
                                 : "la cartella '" + cartella + "', che conterrà l'albero degli aggiornamenti,";
    return "Eseguito come root, ma " + dove + " è dell'utente " + utente +
           ": vi lascerebbe file di root che le sue esecuzioni non potrebbero più usare. L'aggiornamento non è "
           "avviato; eseguirlo come " + (nome.empty() ? std::string("quell'utente") : nome) + ": " + come + comando;
}

}  // namespace support
