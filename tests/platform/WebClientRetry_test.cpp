// Retries and resumed bodies of the real client, against the scripted server where the fault
// must come on cue and against nginx where it can make it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WebClientFixture.h"
#include "fixtures/Process.h"
#include "fixtures/ScriptedServer.h"
#include "platform/Sha256.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using fixtures::NginxServer;
using fixtures::ScriptedServer;
using webclient::kDeadline;
using webclient::RandomBytes;
using webclient::WebClientTest;
using Reply = ScriptedServer::Reply;

// Puts real downloads through failures and checks how the client recovers: what it asks for next,
// what ends up in the file and which events it raises. The helpers build raw HTTP answers, a
// ScriptedServer gives them out in order, one per request, and Fetch runs one transfer from Get to
// the State event. The tests then compare the requests the server saw, the fixture's report_ and
// the file with its digest. As report_ accumulates, tests with several transfers clear it wherever
// they check it again.
constexpr size_t kSize = 200000;

/// A 200 answer for `body` with `headers`, of which only the first `sent` bytes go out before
/// the connection closes.
Reply Whole(const std::string& body, const std::string& headers, size_t sent) {
    // Content-Length gives the full size whatever `sent` is, and that mismatch is the fault:
    // 200000 announced with 100000 sent is a body cut off, while `sent` equal to the size is a
    // complete answer. Each line in `headers` must bring its own "\r\n", since the one added here
    // ends the head.
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
                "\r\n" + body.substr(0, sent),
            ScriptedServer::Then::Close};
}
// A complete answer without a validator, used where the body is not to be resumed.
Reply Whole(const std::string& body) {
    return Whole(body, "", body.size());
}

/// A 206 answer with `headers` and the bytes of `body` from `from` on.
Reply Rest(const std::string& body, size_t from, const std::string& headers) {
    // With 200000 bytes and `from` 100000 this says Content-Length 100000 and "bytes
    // 100000-199999/200000": the last position is inclusive, hence the -1. The body must not be
    // empty, or that subtraction wraps around, and `from` must lie inside it.
    return {"HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                std::to_string(body.size() - from) + "\r\nContent-Range: bytes " +
                std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body.substr(from),
            ScriptedServer::Then::Close};
}

/// An answer without a body.
Reply Status(const std::string& statusLine, const std::string& headers = {}) {
    // The explicit length of 0 makes the answer complete, so the close that follows is not taken
    // for a body cut off.
    return {"HTTP/1.1 " + statusLine + "\r\nContent-Length: 0\r\n" + headers + "\r\n",
            ScriptedServer::Then::Close};
}

// Limits short enough for a test: 20 ms before the first retry, and 1 s until a silent body counts
// as stalled. What is not set here keeps its default.
WebClient::Limits Retrying(int32_t retries) {
    WebClient::Limits limits;
    limits.retry.retries = retries;
    limits.retry.firstWait = 20ms;
    limits.stall = 1s;
    return limits;
}

/// The value of header `name` in a request head, or nothing.
std::optional<std::string> Header(const std::string& request, const std::string& name) {
    // The leading "\r\n" ties the match to the start of a header line. Without it, looking for
    // "Range" would also find the end of "If-Range". The case of the name must match exactly.
    const std::string key = "\r\n" + name + ": ";
    const size_t at = request.find(key);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + key.size();
    // For "\r\nRange: bytes=100000-\r\n" the key is 9 characters long, and what lies between it
    // and the next "\r\n" is "bytes=100000-".
    return request.substr(start, request.find("\r\n", start) - start);
}

// Gives the tests one target path and a one-call transfer. Tests that need a condition, a handler
// of their own or an abort between the steps build the client themselves.
class WebClientRetry : public WebClientTest {
  protected:
    /// Fetches "package.zip" from `server` with `limits` and runs until the transfer ended.
    std::unique_ptr<WebClient> Fetch(const ScriptedServer& server, WebClient::Limits limits) {
        auto client = MakeClient(std::move(limits));
        client->Url(WebClient::FileUrl(server.Url(), "package.zip"));
        client->Get(target_, "", "");
        RunUntilEnded();
        // The client is handed back so that its status, validators and digest can still be read.
        // Its handlers point into the fixture, so it must not outlive the test.
        return client;
    }

    std::string target_ = downloads_.File("Tmp_package.zip");
};

TEST_F(WebClientRetry, ABodyCutOffIsResumedWhereItStoppedAndKeepsItsProgress) {
    const std::string body = RandomBytes(kSize);
    const std::string etag = "ETag: \"v1\"\r\n";
    // Both answers carry the same strong ETag: the first gives the client something to ask with,
    // the second proves that the rest is of the same version.
    ScriptedServer server({Whole(body, etag + "Accept-Ranges: bytes\r\n", kSize / 2),
                           Rest(body, kSize / 2, etag)});
    auto client = Fetch(server, Retrying(3));

    EXPECT_EQ(report_.order, std::vector<std::string>{"state"});
    EXPECT_EQ(client->StatusCode(), 200);
    EXPECT_EQ(client->StatusText(), "OK");
    EXPECT_EQ(fixtures::ReadFile(target_), body);
    EXPECT_EQ(client->BodySha256(), Sha256::OfFile(target_)) << "the kept half and the rest, digested once each";
    EXPECT_EQ(DownloadedNames(), std::vector<std::string>{"Tmp_package.zip"});

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Header(requests[0], "Range"), std::nullopt);
    // This is kSize / 2 written out, here and in the tests below: a change of kSize has to change
    // these literals too.
    EXPECT_EQ(Header(requests[1], "Range"), "bytes=100000-");
    // If-Range makes the range conditional: a server whose file has changed answers with the whole
    // new body instead of a rest that would not fit.
    EXPECT_EQ(Header(requests[1], "If-Range"), "\"v1\"");

    ASSERT_EQ(report_.retries.size(), 1u);
    EXPECT_EQ(report_.retries[0].retry, 1);
    EXPECT_EQ(report_.retries[0].retries, 3);
    EXPECT_EQ(report_.retries[0].wait, 20ms);
    EXPECT_FALSE(report_.retries[0].cause.empty());

    // The bar never goes back: the resumed body counts on from the bytes kept.
    ASSERT_FALSE(report_.progress.empty());
    int64_t previous = 0;
    for (const auto& progress : report_.progress) {
        EXPECT_GE(progress.received, previous);
        // The total is that of the whole body throughout, although the 206 itself announces only
        // 100000 bytes.
        EXPECT_EQ(progress.total, static_cast<int64_t>(kSize));
        previous = progress.received;
    }
    // Ending at 200000 shows that the kept half was counted once, neither dropped nor added twice.
    EXPECT_EQ(previous, static_cast<int64_t>(kSize));
}

TEST_F(WebClientRetry, AConditionAsksForTheWholeBodyOnlyAndA304LeavesNoFile) {
    const std::string body = RandomBytes(kSize);
    const std::string version = "ETag: \"v2\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n";
    // A version other than the one held: the body comes, is cut, and its rest is resumed.
    ScriptedServer server({Whole(body, version, kSize / 2), Rest(body, kSize / 2, version),
                           Status("304 Not Modified", version), Status("404 Not Found")});
    // One client makes all three transfers, because the point is what a condition and a finished
    // body leave behind in it for the next Get.
    auto client = MakeClient(Retrying(3));
    client->Url(WebClient::FileUrl(server.Url(), "package.zip"));
    client->Condition("\"v1\"", "Mon, 14 Dec 2026 10:00:00 GMT");
    client->Get(target_, "", "");
    RunUntilEnded();
    EXPECT_EQ(client->StatusCode(), 200);
    EXPECT_EQ(fixtures::ReadFile(target_), body);
    EXPECT_EQ(client->ETag(), "\"v2\"");
    EXPECT_EQ(client->LastModified(), "Tue, 15 Dec 2026 10:00:00 GMT");

    // That version held: 304, no file, no version of a body.
    report_ = {};
    client->Condition("\"v2\"", "Tue, 15 Dec 2026 10:00:00 GMT");
    client->Get(target_, "", "");
    RunUntilEnded();
    EXPECT_EQ(report_.order, std::vector<std::string>{"state"});
    EXPECT_EQ(client->StatusCode(), 304);
    // The file of the first transfer was at this same path, so a 304 leaves neither a new file nor
    // the old one.
    EXPECT_TRUE(DownloadedNames().empty());
    EXPECT_EQ(client->BodySha256(), "");
    EXPECT_EQ(client->ETag(), "");
    // No condition is set before this Get. Its answer is the scripted 404, and only the request it
    // sends matters, so report_ is not cleared.
    client->Get(target_, "", "");
    RunUntilEnded();

    // Four requests for three transfers: 0 is the first Get, 1 its resumed rest, 2 the Get
    // answered with 304, and 3 the one without a condition.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(Header(requests[0], "If-None-Match"), "\"v1\"");
    EXPECT_EQ(Header(requests[0], "If-Modified-Since"), "Mon, 14 Dec 2026 10:00:00 GMT");
    // The resumed request names the version just received, "v2", not the "v1" the caller holds.
    EXPECT_EQ(Header(requests[1], "If-Range"), "\"v2\"");
    EXPECT_EQ(Header(requests[1], "If-None-Match"), std::nullopt) << "the rest is of the version that began";
    EXPECT_EQ(Header(requests[1], "If-Modified-Since"), std::nullopt);
    EXPECT_EQ(Header(requests[2], "If-None-Match"), "\"v2\"");
    EXPECT_EQ(Header(requests[3], "If-None-Match"), std::nullopt) << "a Get uses its condition up";
}

TEST_F(WebClientRetry, WhatCannotBeProvedToContinueTheBodyStartsItOver) {
    // Shorter than the half kept: a file not cut back to nothing would keep old bytes at its end.
    const std::string fresh(kSize / 4, 'y');
    // One repeated letter for each version, so that a single 'x' left in the file gives a mix
    // away: 100000 are kept at the cut, and the right result is 50000 times 'y'.
    const std::string old(kSize, 'x');
    const std::string lastModified = "Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n";
    struct Case {
        const char* what;
        std::vector<Reply> replies;
        std::optional<std::string> secondRange;  // what the second request asked for
        size_t requests;
    };
    // Two requests mean that the second answer was already a whole body, three that a range answer
    // had to be thrown away first. A weak ETag counts as none here, because HTTP allows only
    // strong ones in If-Range.
    const Case cases[] = {
        {"no validator to ask with", {Whole(old, "", kSize / 2), Whole(fresh)}, std::nullopt, 2},
        {"only a weak ETag",
         {Whole(old, "ETag: W/\"v1\"\r\n", kSize / 2), Whole(fresh)},
         std::nullopt,
         2},
        {"a server without ranges answers 200",
         {Whole(old, lastModified, kSize / 2), Whole(fresh)},
         "bytes=100000-",
         2},
        {"a 206 that starts elsewhere",
         {Whole(old, "ETag: \"v1\"\r\n", kSize / 2), Rest(old, 1000, "ETag: \"v1\"\r\n"),
          Whole(fresh)},
         "bytes=100000-",
         3},
        {"416 to the range",
         {Whole(old, "ETag: \"v1\"\r\n", kSize / 2), Status("416 Range Not Satisfiable"),
          Whole(fresh)},
         "bytes=100000-",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        ScriptedServer server(c.replies);
        auto client = Fetch(server, Retrying(3));

        EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
        EXPECT_EQ(client->StatusCode(), 200);
        EXPECT_EQ(fixtures::ReadFile(target_), fresh);
        EXPECT_EQ(client->BodySha256(), Sha256::OfFile(target_)) << "the bytes dropped leave the digest too";
        const auto requests = server.Requests();
        // Checked as a fatal assertion, since requests[1] is read next.
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(Header(requests[1], "Range"), c.secondRange);
        // After a range answer that does not fit, the next request asks for the whole body.
        EXPECT_EQ(Header(requests.back(), "Range"), c.requests == 2 ? c.secondRange : std::nullopt);
    }
}

TEST_F(WebClientRetry, A206IsTakenOnlyWithTheVersionAskedForAndAnyOtherStartsTheBodyOver) {
    // The file changed while its body was cut off, and the server answers the range without
    // looking at If-Range: the rest it sends is the new file's, as long as the old one.
    const std::string old = RandomBytes(kSize);
    // The old body reversed has the same length, so neither Content-Length nor Content-Range can
    // reveal the change: only the validators can.
    const std::string fresh(old.rbegin(), old.rend());
    const std::string etag = "ETag: \"v1\"\r\n";
    const std::string otherEtag = "ETag: \"v2\"\r\n";
    const std::string date = "Tue, 15 Nov 1994 12:45:26 GMT";
    const std::string otherDate = "Wed, 16 Nov 1994 08:00:00 GMT";
    const std::string modified = "Last-Modified: " + date + "\r\n";
    const std::string otherModified = "Last-Modified: " + otherDate + "\r\n";
    struct Case {
        const char* what;
        std::string first;    // the headers of the 200 that was cut off
        std::string rest;     // those of the 206 to the resumed request
        std::string ifRange;  // what the resumed request names
        std::string why;      // the retry's reason for a 206 not taken, "" for one taken
    };
    // What counts is the validator the resumed request named. In the first row the ETag agrees and
    // a different Last-Modified does no harm; in the second only the date was sent, so an ETag
    // that is new in the 206 is no objection.
    const Case cases[] = {
        {"the same ETag", etag + modified, etag + otherModified, "\"v1\"", ""},
        {"the same Last-Modified, the only validator sent", modified, otherEtag + modified, date, ""},
        {"another ETag", etag, otherEtag, "\"v1\"", "ETag \"v2\" instead of \"v1\""},
        {"the weak form of the ETag", etag, "ETag: W/\"v1\"\r\n", "\"v1\"",
         "ETag W/\"v1\" instead of \"v1\""},
        {"the Last-Modified alone where the ETag was sent", etag + modified, modified, "\"v1\"",
         "no ETag instead of \"v1\""},
        {"another Last-Modified", modified, otherModified, date,
         "Last-Modified " + otherDate + " instead of " + date},
        {"no validator", etag, "", "\"v1\"", "no ETag instead of \"v1\""},
        {"no validator after a Last-Modified", modified, "", date,
         "no Last-Modified instead of " + date},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        // An empty `why` marks a 206 that is accepted, and from it follow the expected file, the
        // number of answers and the number of requests.
        const bool taken = c.why.empty();
        const std::string& expected = taken ? old : fresh;
        std::vector<Reply> replies{Whole(old, c.first, kSize / 2),
                                   Rest(taken ? old : fresh, kSize / 2, c.rest)};
        // Needed only when the 206 is refused: the client then asks a third time and gets the new
        // version whole.
        if (!taken) replies.push_back(Whole(fresh, c.rest, kSize));
        ScriptedServer server(replies);
        auto client = Fetch(server, Retrying(3));

        EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
        EXPECT_EQ(client->StatusCode(), 200);
        EXPECT_TRUE(fixtures::ReadFile(target_) == expected) << "the file is one version, whole";
        // The digest is computed from the expected bytes rather than from the file, so it also
        // fails if file and digest are wrong in the same way.
        Sha256 digest;
        digest.Update(expected);
        EXPECT_EQ(client->BodySha256(), digest.HexDigest());

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), taken ? 2u : 3u);
        EXPECT_EQ(Header(requests[1], "Range"), "bytes=100000-");
        EXPECT_EQ(Header(requests[1], "If-Range"), c.ifRange);
        // Each request after the first comes from one reported retry: one for an accepted 206, two
        // for a refused one.
        ASSERT_EQ(report_.retries.size(), requests.size() - 1);
        if (!taken) {
            EXPECT_EQ(Header(requests[2], "Range"), std::nullopt);
            EXPECT_EQ(Header(requests[2], "If-Range"), std::nullopt);
            // Entry 0 is the cut-off body and entry 1 the refused 206, whose cause reads, for
            // another ETag, 206 Partial Content to a resumed request: ETag "v2" instead of "v1".
            EXPECT_EQ(report_.retries[1].cause,
                      "206 Partial Content to a resumed request: " + c.why);
        }
    }
}

TEST_F(WebClientRetry, TransientFailuresAreTriedAgainAndTheOthersNever) {
    const std::string body = "the package";
    // A port with no server behind it, for the refused connection at the end of the test.
    const uint16_t nobody = fixtures::FreePort();
    struct Case {
        const char* what;
        Reply first;
        bool retried;
        int32_t status;  // of a failure not retried
    };
    // The status is left at 0 in the retried rows because it is not read there: they must end with
    // the 200 of the second answer.
    const Case cases[] = {
        {"408", Status("408 Request Timeout"), true, 0},
        {"429", Status("429 Too Many Requests"), true, 0},
        {"500", Status("500 Internal Server Error"), true, 0},
        {"502", Status("502 Bad Gateway"), true, 0},
        {"503", Status("503 Service Unavailable"), true, 0},
        {"504", Status("504 Gateway Timeout"), true, 0},
        {"connection reset", ScriptedServer::ResetBody(), true, 0},
        {"silent body (time-out)",
         {ScriptedServer::PartialBody(kSize, 0), ScriptedServer::Then::Stall},
         true,
         0},
        {"401", Status("401 Unauthorized", "WWW-Authenticate: Basic realm=\"v\"\r\n"), false, 401},
        {"403", Status("403 Forbidden"), false, 403},
        {"404", Status("404 Not Found"), false, 404},
        {"407", Status("407 Proxy Authentication Required"), false, 407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        // The good answer is on offer in each row. Where the failure is final it must stay unused,
        // which the count of one request shows.
        ScriptedServer server({c.first, Whole(body)});
        auto client = Fetch(server, Retrying(3));

        EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
        EXPECT_EQ(server.Requests().size(), c.retried ? 2u : 1u);
        EXPECT_EQ(report_.retries.size(), c.retried ? 1u : 0u);
        if (c.retried) {
            EXPECT_EQ(client->StatusCode(), 200);
            EXPECT_EQ(fixtures::ReadFile(target_), body);
        } else {
            EXPECT_EQ(client->StatusCode(), c.status);
            EXPECT_TRUE(DownloadedNames().empty());
        }
    }

    SCOPED_TRACE("refused from the first attempt: no server there");
    report_ = {};
    auto client = MakeClient(Retrying(3));
    client->Url(WebClient::FileUrl("http://127.0.0.1:" + std::to_string(nobody), "package.zip"));
    client->Get(target_, "", "");
    RunUntilEnded();
    // A connection refused at the very first attempt is final, although three retries are allowed.
    // The next test shows the other case, where the server had answered before.
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorCannotConnect);
    EXPECT_TRUE(report_.retries.empty());
}

TEST_F(WebClientRetry, AServerThatGoesAwayAfterTheFirstBytesIsTriedAgainAsOneRestarting) {
    // Held by pointer so that the test can take the server away in the middle of the transfer.
    auto server = std::make_unique<ScriptedServer>(ScriptedServer::CutBody());
    WebClient::Limits limits = Retrying(2);
    // The server is destroyed from within the retry event, and the longer wait leaves time for
    // that before the next attempt.
    limits.retry.firstWait = 300ms;
    auto client = MakeClient(limits);
    // This handler stands in for the one MakeClient set, so it has to record the retry itself: the
    // count of two below would not hold if both ran. On the second call the pointer is already
    // null, and reset does nothing.
    client->OnRetry([&](int32_t retry, int32_t retries, std::chrono::milliseconds wait,
                        const std::string& cause) {
        report_.retries.push_back({retry, retries, wait, cause});
        server.reset();  // the port now refuses connections
    });
    client->Url(WebClient::FileUrl(server->Url(), "package.zip"));
    client->Get(target_, "", "");
    RunUntilEnded();

    EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorCannotConnect) << report_.errorDescription;
    // The first retry follows the cut body and the second the refused connection. The third
    // attempt is refused as well, and with no retries left it ends in Error, then State.
    EXPECT_EQ(report_.retries.size(), 2u);
    EXPECT_TRUE(DownloadedNames().empty());
}

TEST_F(WebClientRetry, RetryAfterSetsTheWaitAndWhatCannotBeUsedIsNamed) {
    struct Case {
        const char* value;
        std::chrono::milliseconds wait;
        const char* warning;  // part of the cause, or "" for none
    };
    // A usable value replaces the wait, so the first row really takes 2 s. The others fall back to
    // the first wait of 20 ms, the "0.02 s" of the message. The last value has 20 digits and is
    // larger than a 64-bit integer can hold, yet must still be reported as too long and not wrap
    // around.
    const Case cases[] = {
        {"2", 2s, ""},
        {"soon", 20ms,
         "Retry-After \"soon\" is neither a number of seconds nor a date: waiting the default 0.02 "
         "s"},
        {"-5", 20ms, "Retry-After \"-5\" is negative"},
        {"99999999999999999999", 20ms, "Retry-After \"99999999999999999999\" is more than a day"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        report_ = {};
        ScriptedServer server(
            {Status("503 Service Unavailable", "Retry-After: " + std::string(c.value) + "\r\n"),
             Whole("ok")});
        auto client = Fetch(server, Retrying(1));

        EXPECT_EQ(client->StatusCode(), 200);
        ASSERT_EQ(report_.retries.size(), 1u);
        EXPECT_EQ(report_.retries[0].wait, c.wait);
        const std::string& cause = report_.retries[0].cause;
        // The cause begins with the status line in each row, and a warning about Retry-After may
        // only follow it.
        EXPECT_EQ(cause.rfind("503 Service Unavailable", 0), 0u) << cause;
        if (*c.warning == '\0') {
            // Equality instead of a search: a value that was used must add nothing to the cause.
            EXPECT_EQ(cause, "503 Service Unavailable");
        } else {
            EXPECT_NE(cause.find(c.warning), std::string::npos) << cause;
        }
    }
}

TEST_F(WebClientRetry, WithoutRetriesAFailureEndsTheTransferAsBefore) {
    // The second answer would succeed if it were asked for, so one recorded request proves that
    // the client gave up after the first.
    ScriptedServer server({ScriptedServer::CutBody(), Whole("never asked for")});
    auto client = Fetch(server, Retrying(0));
    EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorConnectionAborted);
    EXPECT_TRUE(report_.retries.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(DownloadedNames().empty());

    report_ = {};
    // A 503 is still a complete answer, so it raises State without Error, and without retries its
    // Retry-After has no effect.
    ScriptedServer unavailable(
        {Status("503 Service Unavailable", "Retry-After: 1\r\n"), Whole("never asked for")});
    client = Fetch(unavailable, Retrying(0));
    EXPECT_EQ(report_.order, std::vector<std::string>{"state"});
    EXPECT_EQ(client->StatusCode(), 503);
    EXPECT_EQ(unavailable.Requests().size(), 1u);
}

TEST_F(WebClientRetry, AbortEndsTheWaitBeforeARetryAtOnce) {
    ScriptedServer server(ScriptedServer::CutBody());
    WebClient::Limits limits = Retrying(1);
    // Far beyond the test's time limit: a wait that Abort did not end would fail the test.
    limits.retry.firstWait = 10min;
    // Raised together with the first wait, because the report below must show the full 10 minutes.
    limits.retry.maximumWait = 10min;
    auto client = MakeClient(limits);
    client->Url(WebClient::FileUrl(server.Url(), "package.zip"));
    client->Get(target_, "", "");
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // The loop is pumped by hand because RunUntilEnded returns at a State event, and none comes
    // while the client waits. The deadline keeps a missing retry from hanging the test.
    while (report_.retries.empty() && std::chrono::steady_clock::now() < deadline) {
        loop_.ProcessPendingMessages();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(report_.retries.size(), 1u);
    EXPECT_EQ(report_.retries[0].wait, 10min);

    client->Abort();
    // Checked before the loop runs again: the client must be idle and the partial file gone by the
    // time Abort returns.
    EXPECT_EQ(client->State(), WebClient::kStateIdle);
    EXPECT_TRUE(DownloadedNames().empty());
    // Gives a late event or a second request time to appear, so that the two checks after it mean
    // something.
    RunFor(200ms);
    EXPECT_TRUE(report_.order.empty()) << "an aborted transfer raises neither Error nor State";
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(WebClientRetry, ATricklingServerHitsTheLowSpeedLimitAndTheRestIsResumedFromNginx) {
    // nginx sends the first KB of each connection at full speed and the rest at 64 bytes a
    // second: the first attempt ends at the limit, the resumed one gets the rest at once.
    const std::string body = RandomBytes(1536);
    fixtures::WriteFile(served_.Path() / "package.zip", body);
    // Without retries first, to show that the limit is what ends the attempt, as a time-out that
    // leaves no file.
    WebClient::Limits limits = Retrying(0);
    limits.lowSpeed = 1024;
    auto client = MakeClient(limits);
    client->Url(WebClient::FileUrl(files_.Url("/trickle"), "package.zip"));
    client->Get(target_, "", "");
    RunUntilEnded();
    EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorTimeout) << report_.errorDescription;
    EXPECT_TRUE(DownloadedNames().empty());

    report_ = {};
    // The same limits with one retry: the only difference between the failure above and the
    // success here.
    limits.retry.retries = 1;
    client = MakeClient(limits);
    client->Url(WebClient::FileUrl(files_.Url("/trickle"), "package.zip"));
    client->Get(target_, "", "");
    RunUntilEnded();
    EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
    EXPECT_EQ(client->StatusCode(), 200);
    EXPECT_EQ(fixtures::ReadFile(target_), body);
    ASSERT_EQ(report_.retries.size(), 1u);

    // nginx logs a request once it has answered it, maybe after the client has seen the end.
    const std::string resumed = "\"GET /trickle/package.zip HTTP/1.1\" 206";
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (files_.AccessLog().find(resumed) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string log = files_.AccessLog();
    const size_t line = log.find(resumed);
    ASSERT_NE(line, std::string::npos) << log;
    // Cuts the log down to the one line of the resumed request, so that fields of other requests
    // cannot satisfy the checks.
    const std::string entry = log.substr(line, log.find('\n', line) - line);
    // Only the start of the range is compared, since the offset depends on how many bytes had
    // arrived when the limit struck.
    EXPECT_NE(entry.find("range=\"bytes="), std::string::npos) << entry;
    // nginx writes "-" for a variable without a value, so this would be the entry of a request
    // without If-Range.
    EXPECT_EQ(entry.find("if-range=\"-\""), std::string::npos)
        << "the resumed request names the file's version";
}

}  // namespace
}  // namespace platform
