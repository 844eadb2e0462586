#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/NginxServer.h"
#include "fixtures/TempDir.h"
#include "platform/PlainMessageLoop.h"
#include "platform/WebClient.h"

// What the WebClient tests share: a real loop, a served folder behind nginx, a download
// folder, and the record of every event a client raised.
namespace platform::webclient {

using namespace std::chrono_literals;

inline constexpr auto kDeadline = 30s;

inline std::string RandomBytes(size_t size) {
    std::mt19937 random(1234);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

/// What a client reported, in the order it reported it.
struct Report {
    struct Progress {
        int64_t received;
        int64_t total;
        int32_t state;  // the client's state while the event ran
    };
    std::vector<Progress> progress;
    struct Retry {
        int32_t retry;
        int32_t retries;
        std::chrono::milliseconds wait;
        std::string cause;
    };
    std::vector<Retry> retries;
    std::vector<std::string> order;  // "error" and "state"
    int32_t errorNumber = 0;
    std::string errorDescription;
    int32_t stateAtEnd = -1;
};

class WebClientTest : public ::testing::Test {
  protected:
    /// A client whose events land in `report_`.
    std::unique_ptr<WebClient> MakeClient(WebClient::Limits limits = {}) {
        auto client = std::make_unique<WebClient>(loop_, limits);
        WebClient* raw = client.get();
        client->OnProgress([this, raw](int64_t received, int64_t total) {
            report_.progress.push_back({received, total, raw->State()});
        });
        client->OnError([this](int32_t number, const std::string& description) {
            report_.order.push_back("error");
            report_.errorNumber = number;
            report_.errorDescription = description;
        });
        client->OnRetry([this](int32_t retry, int32_t retries, std::chrono::milliseconds wait,
                               const std::string& cause) {
            report_.retries.push_back({retry, retries, wait, cause});
        });
        client->OnState([this, raw] {
            report_.order.push_back("state");
            report_.stateAtEnd = raw->State();
            loop_.Quit();
        });
        return client;
    }

    /// Runs the loop until a State event, or fails the test after a generous deadline.
    void RunUntilEnded() {
        const uint32_t deadline = loop_.SetTimer(0, ms(kDeadline), [this](uint32_t) {
            ADD_FAILURE() << "no State event in time";
            loop_.Quit();
        });
        loop_.Run();
        loop_.KillTimer(deadline);
    }

    /// Runs the loop for `duration` whatever arrives (a State event also quits the loop).
    void RunFor(std::chrono::milliseconds duration) {
        bool done = false;
        const uint32_t timer = loop_.SetTimer(0, ms(duration), [this, &done](uint32_t) {
            done = true;
            loop_.Quit();
        });
        while (!done) loop_.Run();
        loop_.KillTimer(timer);
    }

    /// Runs the loop until a body starts to arrive.
    void RunUntilReceiving() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (report_.progress.empty() && std::chrono::steady_clock::now() < deadline) {
            loop_.ProcessPendingMessages();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(report_.progress.empty()) << "no body arrived";
    }

    static int32_t ms(std::chrono::milliseconds duration) {
        return static_cast<int32_t>(duration.count());
    }

    std::vector<std::string> DownloadedNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(downloads_.Path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    PlainMessageLoop loop_;
    fixtures::TempDir served_;
    fixtures::TempDir downloads_;
    fixtures::NginxServer files_{served_.Path()};
    Report report_;
};

}  // namespace platform::webclient
