/*
 * Builds the locales once per suite by running localedef, then points the C library at them
 * through LOCPATH. A locale that fails to build stops nothing here; Usa returns false for it
 * later.
 */
#include "LocaliDiProva.h"

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace support {

void LocaliDiProva::SetUpTestSuite() {
    cartella_ = std::make_unique<fixtures::TempDir>();
    for (const char* nome : {"it_IT", "en_US", "de_DE"}) {
        const std::string uscita = cartella_->File(std::string(nome) + ".UTF-8");
        std::vector<std::string> argomenti = {"localedef", "-i", nome, "-f", "UTF-8", uscita};
        std::vector<char*> argv;
        // The pointers refer into argomenti, which must stay unchanged until the spawn.
        for (std::string& a : argomenti) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) continue;
        int stato = 0;
        waitpid(pid, &stato, 0);
    }
    setenv("LOCPATH", cartella_->Path().c_str(), 1);
}

void LocaliDiProva::TearDownTestSuite() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    cartella_.reset();
}

void LocaliDiProva::TearDown() { std::setlocale(LC_ALL, "C"); }

bool LocaliDiProva::Usa(const char* nome) {
    // Other categories, such as the language of system messages, are left alone.
    return std::setlocale(LC_NUMERIC, nome) != nullptr && std::setlocale(LC_TIME, nome) != nullptr;
}

}  // namespace support
