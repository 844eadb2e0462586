/*
 * Checks how passwords are read, line by line, from a descriptor that is not a terminal. A Tubo
 * holds the input, its read end goes to a LettorePassword, and two calls of Riga ask for two
 * passwords in turn, so what the first call leaves unread must still reach the second. Running out
 * of time or input gives an empty string, whereas a cancel gives nullopt.
 */
#include "cli/LetturaPassword.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace cli {
namespace {

using std::chrono::milliseconds;

// A pipe whose write end the test feeds and may keep open.
struct Tubo {
    int fd[2] = {-1, -1};
    Tubo() { EXPECT_EQ(::pipe(fd), 0); }
    ~Tubo() {
        ::close(fd[0]);
        ChiudiScrittura();
    }
    void Scrivi(const std::string& testo) { ASSERT_EQ(::write(fd[1], testo.data(), testo.size()), static_cast<ssize_t>(testo.size())); }
    // The -1 makes a second call harmless: the destructor calls this too, and by then the old
    // number could belong to another open file.
    void ChiudiScrittura() {
        if (fd[1] >= 0) ::close(fd[1]);
        fd[1] = -1;
    }
};

TEST(LettorePassword, LinesOfAPipeWithTheirLineEndsRemoved) {
    struct Caso {
        const char* nome;
        std::string ingresso;
        bool chiudi;
        const char* prima;
        const char* seconda;
    };
    const Caso casi[] = {
        {"two lines", "Http.1\nProxy.2\n", true, "Http.1", "Proxy.2"},
        {"Windows line ends", "Http.1\r\nProxy.2\r\n", true, "Http.1", "Proxy.2"},
        {"the second line missing", "Http.1\n", true, "Http.1", ""},
        {"no line at all", "", true, "", ""},
        {"a last line without its end", "Http.1\nProxy.2", true, "Http.1", "Proxy.2"},
        {"blanks belong to the password", " a b \n\n", true, " a b ", ""},
        {"the writer never closes", "Http.1\n", false, "Http.1", ""},
        {"nothing comes and the writer never closes", "", false, "", ""},
    };
    for (const Caso& caso : casi) {
        Tubo tubo;
        tubo.Scrivi(caso.ingresso);
        if (caso.chiudi) tubo.ChiudiScrittura();
        std::ostringstream richieste;
        // The 200 ms limit ends the cases whose write end stays open, where no end of file ever
        // arrives.
        LettorePassword lettore(tubo.fd[0], richieste, [] { return false; }, milliseconds(200));
        EXPECT_EQ(lettore.Riga("Password HTTP: "), caso.prima) << caso.nome;
        EXPECT_EQ(lettore.Riga("Password del proxy: "), caso.seconda) << caso.nome;
        EXPECT_EQ(richieste.str(), "") << "no prompt outside a terminal";
    }
}

TEST(LettorePassword, ACancelStopsTheWait) {
    Tubo tubo;
    std::ostringstream richieste;
    bool annullato = false;
    // With an hour to wait, a prompt return can come from nothing but the cancel, which the lambda
    // sees because it captures annullato by reference.
    LettorePassword lettore(tubo.fd[0], richieste, [&] { return annullato; }, std::chrono::hours(1));
    annullato = true;
    EXPECT_EQ(lettore.Riga("Password HTTP: "), std::nullopt);
}

}  // namespace
}  // namespace cli
