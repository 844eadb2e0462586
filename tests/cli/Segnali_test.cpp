/*
 * Sends real signals to the test process and checks what GestoreSegnali makes of them. The first
 * one runs the action given to AlPrimoSegnale and settles the exit status of a cancelled run; a
 * second one ends the process. The action runs on another thread, so Azione counts its calls under
 * a mutex and lets the test wait. A handler must exist before a signal is sent, or the default
 * action would end the test program.
 */
#include "cli/Segnali.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <system_error>
#include <utility>

#include "fixtures/DescriptorLimit.h"

namespace cli {
namespace {

// Waits for the cancel action, which runs on the handler's own thread.
struct Azione {
    std::mutex mutex;
    std::condition_variable cambiata;
    int volte = 0;

    std::function<void()> Funzione() {
        return [this] {
            std::lock_guard lock(mutex);
            ++volte;
            cambiata.notify_all();
        };
    }
    // The count is tested under the lock before any waiting, so a call that came earlier is not
    // missed. After ten seconds the answer is false instead of a hang.
    bool AttendiVolte(int n) {
        std::unique_lock lock(mutex);
        return cambiata.wait_for(lock, std::chrono::seconds(10), [&] { return volte >= n; });
    }
};

TEST(GestoreSegnali, TheFirstSignalRunsTheCancelActionOnceAndNamesTheExitStatus) {
    // The status is 128 plus the signal's number: 128 + 2 = 130 for SIGINT and 128 + 15 = 143 for
    // SIGTERM. Each turn makes a new handler, so its signal counts as a first one.
    for (const auto& [segnale, stato] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        // Declared before gestore and so destroyed after it, because the action given to the
        // handler points into this object.
        Azione azione;
        GestoreSegnali gestore;
        gestore.AlPrimoSegnale(azione.Funzione());
        EXPECT_FALSE(gestore.Ricevuto());
        EXPECT_EQ(gestore.StatoAnnullato(), 130) << "before any signal";
        ::kill(::getpid(), segnale);
        ASSERT_TRUE(azione.AttendiVolte(1)) << segnale;
        EXPECT_TRUE(gestore.Ricevuto());
        EXPECT_EQ(azione.volte, 1);
        EXPECT_EQ(gestore.StatoAnnullato(), stato);
    }
}

TEST(GestoreSegnali, AnActionSetAfterTheSignalRunsAtOnce) {
    GestoreSegnali gestore;
    ::kill(::getpid(), SIGINT);
    // The signal is taken on another thread; setting the action before Ricevuto is true would test
    // the ordinary order instead.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gestore.Ricevuto() && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    Azione azione;
    gestore.AlPrimoSegnale(azione.Funzione());
    // Read with no wait, so the action must have run before AlPrimoSegnale returned.
    EXPECT_EQ(azione.volte, 1);
}

TEST(GestoreSegnali, WithoutADescriptorToSpareItSaysWhyAndLeavesTheMaskAsItWas) {
    if (fixtures::DescriptorLimit::kUnusable) GTEST_SKIP() << "needs every descriptor the sanitizers use";
    // With a null new set, pthread_sigmask changes nothing and just reports the mask of the
    // calling thread.
    const auto bloccati = [] {
        sigset_t maschera;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &maschera);
        return std::pair{sigismember(&maschera, SIGINT), sigismember(&maschera, SIGTERM)};
    };
    const auto prima = bloccati();
    try {
        const fixtures::DescriptorLimit limite;
        GestoreSegnali gestore;
        FAIL() << "the signals were taken";
    } catch (const std::system_error& errore) {
        EXPECT_EQ(errore.code().value(), EMFILE);
        EXPECT_EQ(std::string(errore.what()),
                  "impossibile ricevere i segnali SIGINT e SIGTERM: " + std::generic_category().message(EMFILE));
    }
    EXPECT_EQ(bloccati(), prima);
    GestoreSegnali diNuovo;  // the descriptors of the failed attempt are gone with it
    EXPECT_FALSE(diNuovo.Ricevuto());
}

TEST(GestoreSegnaliDeathTest, ASecondSignalEndsTheProcessWith128PlusItsNumberAfterItsLastWords) {
    // This style starts the test program afresh for the child; a bare fork would carry over the
    // calling thread alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ExitedWithCode demands a real exit with 143, so death by SIGTERM's default action would not
    // pass. The wait between the signals makes sure that SIGINT is handled first.
    EXPECT_EXIT(
        {
            GestoreSegnali gestore;
            Azione azione;
            gestore.AlPrimoSegnale(azione.Funzione());
            gestore.AlSecondoSegnale([] { std::cerr << "ultime parole\n"; });
            ::kill(::getpid(), SIGINT);
            azione.AttendiVolte(1);
            ::kill(::getpid(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(143), "^ultime parole\n$");
}

}  // namespace
}  // namespace cli
