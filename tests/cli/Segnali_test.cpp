#include "cli/Segnali.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>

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
    bool AttendiVolte(int n) {
        std::unique_lock lock(mutex);
        return cambiata.wait_for(lock, std::chrono::seconds(10), [&] { return volte >= n; });
    }
};

TEST(GestoreSegnali, TheFirstSignalRunsTheCancelActionOnce) {
    for (int segnale : {SIGINT, SIGTERM}) {
        Azione azione;
        GestoreSegnali gestore;
        gestore.AlPrimoSegnale(azione.Funzione());
        EXPECT_FALSE(gestore.Ricevuto());
        ::kill(::getpid(), segnale);
        ASSERT_TRUE(azione.AttendiVolte(1)) << segnale;
        EXPECT_TRUE(gestore.Ricevuto());
        EXPECT_EQ(azione.volte, 1);
    }
}

TEST(GestoreSegnali, AnActionSetAfterTheSignalRunsAtOnce) {
    GestoreSegnali gestore;
    ::kill(::getpid(), SIGINT);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gestore.Ricevuto() && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    Azione azione;
    gestore.AlPrimoSegnale(azione.Funzione());
    EXPECT_EQ(azione.volte, 1);
}

TEST(GestoreSegnaliDeathTest, ASecondSignalEndsTheProcessWith130) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GestoreSegnali gestore;
            Azione azione;
            gestore.AlPrimoSegnale(azione.Funzione());
            ::kill(::getpid(), SIGINT);
            azione.AttendiVolte(1);
            ::kill(::getpid(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(130), "");
}

}  // namespace
}  // namespace cli
