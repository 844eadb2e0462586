/*
 * Fixes which command lines are accepted and what they turn into. AnalizzaOpzioni takes the
 * arguments without the program name and either returns a filled Opzioni or throws ErroreUso, so a
 * caller never gets a half-read result. Values that were not given stay distinguishable from
 * values given as empty.
 */
#include "cli/Opzioni.h"

#include <gtest/gtest.h>

#include "support/PercorsiLavoro.h"

namespace cli {
namespace {

TEST(Opzioni, EveryOptionInBothSpellings) {
    // Values come both as the next argument and after an equals sign. The proxy is one argument
    // but two results: proxy.lan:3128 is split into host and port.
    const Opzioni o = AnalizzaOpzioni({"--config", "/etc/vq.ini", "--solo-formati", "--proxy=proxy.lan:3128",
                                       "--proxy-utente", "pu", "--http-utente=hu", "--password-da-stdin", "--json",
                                       "--silenzioso", "--cartella=/media/chiavetta", "--salva-password", "proxy"});
    EXPECT_EQ(o.config, "/etc/vq.ini");
    EXPECT_EQ(o.cartella, "/media/chiavetta");
    EXPECT_EQ(o.salvaPassword, "proxy");
    EXPECT_TRUE(o.soloFormati);
    EXPECT_EQ(o.proxyHost, "proxy.lan");
    EXPECT_EQ(o.proxyPorta, 3128);
    EXPECT_EQ(o.proxyUtente, "pu");
    EXPECT_EQ(o.httpUtente, "hu");
    EXPECT_TRUE(o.passwordDaStdin);
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.silenzioso);
    EXPECT_FALSE(o.aiuto || o.versione || o.passwordProxyDaStdin);
    // This switch needs a command line of its own, as it cannot be combined with
    // --password-da-stdin used above.
    EXPECT_TRUE(AnalizzaOpzioni({"--password-proxy-da-stdin"}).passwordProxyDaStdin);
    EXPECT_TRUE(AnalizzaOpzioni({"--version"}).versione);
    // A check accepts the options that say which file, proxy and password to use; those it refuses
    // are listed in UnusableCommandLinesAreRefused.
    EXPECT_TRUE(AnalizzaOpzioni({"--verifica", "--config=/etc/vq.ini", "--proxy=p:1", "--password-da-stdin"}).verifica);
}

TEST(Opzioni, NothingGivenLeavesTheConfigurationInCharge) {
    const Opzioni o = AnalizzaOpzioni({});
    // The proxy host must be absent here, not merely empty: an empty --proxy is a choice in itself
    // and gives host "" and port 0.
    EXPECT_FALSE(o.config || o.cartella || o.proxyHost || o.proxyPorta || o.proxyUtente || o.httpUtente);
    EXPECT_FALSE(o.soloFormati || o.passwordDaStdin || o.passwordProxyDaStdin || o.json || o.silenzioso);
}

TEST(Opzioni, ProxyForms) {
    struct Caso {
        const char* valore;
        const char* host;
        int32_t porta;
    };
    const Caso casi[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {"[::1]:3128", "[::1]", 3128},
        {"proxy:1", "proxy", 1},
        {"proxy:65535", "proxy", 65535},
        {"", "", 0},  // a direct connection, whatever the file says
        {"http://proxy.lan:3128", "proxy.lan", 3128},
        {"HTTP://[::1]:3128/", "[::1]", 3128},
    };
    for (const Caso& caso : casi) {
        const Opzioni o = AnalizzaOpzioni({"--proxy", caso.valore});
        EXPECT_EQ(o.proxyHost, caso.host) << caso.valore;
        EXPECT_EQ(o.proxyPorta, caso.porta) << caso.valore;
    }
}

TEST(Opzioni, UnusableCommandLinesAreRefused) {
    const std::vector<std::vector<std::string>> casi = {
        {"--sconosciuta"},
        {"-x"},
        {"posizionale"},
        {"--password", "Segreta"},  // passwords never come from the command line
        {"--config"},
        {"--config="},
        {"--cartella"},
        {"--cartella="},
        {"--salva-password"},
        {"--salva-password", "tutte"},
        {"--json=1"},
        {"--proxy"},
        {"--proxy", "senza-porta"},
        {"--proxy", "host:0"},
        {"--proxy", "host:65536"},
        {"--proxy", "host:80x"},
        {"--proxy", "host:"},
        {"--proxy", ":80"},
        {"--proxy", "a:b:80"},
        {"--proxy", "[::1:80"},
        {"--proxy", "utente:pw@host:80"},
        {"--proxy", "http://"},
        {"--proxy", "https://host:80"},
        {"--proxy", "http://host:80/percorso"},
        {"--proxy", "host name:80"},
        {"--password-da-stdin", "--password-proxy-da-stdin"},  // which line would be which?
        {"--version=1"},
        {"--verifica=1"},
        {"--verifica", "--json"},  // a check has no run's outcome to give
        {"--verifica", "--silenzioso"},
        {"--verifica", "--solo-formati"},
        {"--verifica", "--salva-password", "http"},
    };
    for (const auto& caso : casi) {
        std::string testo;
        for (const auto& a : caso) testo += a + " ";
        EXPECT_THROW(AnalizzaOpzioni(caso), ErroreUso) << testo;
    }
}

TEST(Opzioni, HelpAndUsageText) {
    EXPECT_TRUE(AnalizzaOpzioni({"--help"}).aiuto);
    EXPECT_TRUE(AnalizzaOpzioni({"-h"}).aiuto);
    // 130 stands among the options because the help must also mention the exit status of a
    // cancelled run.
    for (const char* opzione : {"--config", "--solo-formati", "--proxy", "--proxy-utente", "--http-utente",
                                "--password-da-stdin", "--password-proxy-da-stdin", "--json", "--silenzioso",
                                "--version", "--verifica", "130"}) {
        EXPECT_NE(TestoUso().find(opzione), std::string::npos) << opzione;
    }
    // The default of --config as this build has it: the program folder's file here, the
    // system package's in /etc for the packaged program.
    EXPECT_NE(TestoUso().find("(predefinito:\n                        " + support::FileConfigurazione("") + ")\n"),
              std::string::npos)
        << TestoUso();
}

}  // namespace
}  // namespace cli
