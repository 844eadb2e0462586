// Every kind of authentication the client offers, against real servers and proxies that ask
// for it: nginx (Basic) and apache2 (Digest) as the server, squid (Basic, Digest, NTLM) as the
// proxy.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "WebClientFixture.h"
#include "fixtures/ApacheDigest.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/SquidProxy.h"
#include "platform/Sha256.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using fixtures::ApacheDigest;
using fixtures::ProxyScheme;
using fixtures::ScriptedServer;
using fixtures::SquidProxy;
using webclient::RandomBytes;
using webclient::WebClientTest;

// Runs whole downloads through the client with credentials for the server, the proxy or both, and
// checks the status, who refused, the file on disk and the proxy's access log. One test walks a
// table of schemes and credentials, the other cuts a body in half behind an authenticating proxy.
// Both set the proxy, its credentials and the URL before Get, run the fixture's loop until the
// State event, and look at results only then. Events pile up in the fixture's report_, so each
// round clears it before its transfer.
constexpr const char* kManifest = "[Ini]\nVersione=1\n";

/// The last line of a log.
std::string LastLine(const std::string& log) {
    // Newlines at the end are skipped first, or the last line would come out empty. For "a\nb\n"
    // end is 2 and start is 1, so the result is one character from position 2: "b".
    const size_t end = log.find_last_not_of('\n');
    // A log that is empty or holds only newlines gives "", which matches no status, so a caller
    // waiting for one keeps waiting.
    if (end == std::string::npos) return {};
    const size_t start = log.rfind('\n', end);
    return log.substr(start == std::string::npos ? 0 : start + 1,
                      end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Squid writes a request's line once it is done with it, which can be just after the client has
// its answer: the log since `from` as soon as `done` holds for it, or as it is after 5 s.
std::string LogOnceDone(const fixtures::SquidProxy& proxy, size_t from,
                        const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // `from` must not lie beyond the end of the log, or substr throws: take it from an earlier
    // size of the same log.
    std::string log = proxy.AccessLog().substr(from);
    while (!done(log) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = proxy.AccessLog().substr(from);
    }
    // After a time-out this is a log for which `done` may not hold, so callers check it again and
    // print it.
    return log;
}

// Adds the manifest to the folder that nginx and apache serve. That folder and nginx are members
// of the base class, so they exist before this constructor writes the file.
class WebClientAuthentication : public WebClientTest {
  protected:
    WebClientAuthentication() { fixtures::WriteFile(served_.Path() / "VQRNUpdate.cfg", kManifest); }

    SquidProxy::Options Schemes(std::vector<ProxyScheme> schemes) {
        SquidProxy::Options options;
        options.schemes = std::move(schemes);
        return options;
    }
};

// Each row is one whole transfer: the right credentials fetch the file, wrong ones end with the
// status of the one that refused them, and only a proxy's refusal is put on the proxy.
TEST_F(WebClientAuthentication, EverySchemeAtTheServerAndAtTheProxy) {
    // The servers and proxies are started once and shared by the rows, which hold plain pointers
    // to the proxies: they have to stay declared before the table and outlive the loop.
    ApacheDigest apache(served_.Path());
    SquidProxy basic(Schemes({ProxyScheme::Basic}));
    SquidProxy digest(Schemes({ProxyScheme::Digest}));
    SquidProxy ntlm(Schemes({ProxyScheme::Ntlm}));
    SquidProxy basicDigest(Schemes({ProxyScheme::Basic, ProxyScheme::Digest}));
    SquidProxy all(Schemes({ProxyScheme::Basic, ProxyScheme::Digest, ProxyScheme::Ntlm}));
    const std::string user = "vqrnupdate", password = "Segreta.1";
    const std::string proxyUser = "proxyutente", proxyPassword = "ProxyGiusta.2";
    // A null `proxy` means a direct transfer, and then the proxy's user, password and scheme are
    // not looked at. `fromProxy` separates a refusal by the proxy from one the proxy merely passed
    // on.
    struct Row {
        const char* what;
        std::string url;  // where the file is
        std::string user, password;
        const SquidProxy* proxy;
        std::string proxyUser, proxyPassword;
        int32_t status;
        bool fromProxy;
        const char* scheme;  // how the client answered the proxy ("-" not at all), "" with no proxy
    };
    // The last row shows how to read the table: the proxy accepts its NTLM user, nginx then
    // refuses the password, so the status is 401, `fromProxy` is false, and the proxy's log still
    // has to name NTLM.
    const Row rows[] = {
        {"server Basic, right password", files_.Url("/auth"), user, password, nullptr, "", "", 200,
         false, ""},
        {"server Basic, wrong password", files_.Url("/auth"), user, "Sbagliata", nullptr, "", "",
         401, false, ""},
        {"server Digest, right password", apache.Url("/digest"), user, password, nullptr, "", "",
         200, false, ""},
        {"server Digest, wrong password", apache.Url("/digest"), user, "Sbagliata", nullptr, "", "",
         401, false, ""},
        {"server Digest, wrong user", apache.Url("/digest"), "altro", password, nullptr, "", "",
         401, false, ""},
        {"server Digest, no credentials", apache.Url("/digest"), "", "", nullptr, "", "", 401,
         false, ""},
        {"proxy Basic, right password", files_.Url(), "", "", &basic, proxyUser, proxyPassword, 200,
         false, "Basic"},
        {"proxy Basic, wrong password", files_.Url(), "", "", &basic, proxyUser, "Sbagliata", 407,
         true, "Basic"},
        {"proxy Basic, no credentials", files_.Url(), "", "", &basic, "", "", 407, true, "-"},
        {"proxy Digest, right password", files_.Url(), "", "", &digest, proxyUser, proxyPassword,
         200, false, "Digest"},
        {"proxy Digest, wrong password", files_.Url(), "", "", &digest, proxyUser, "Sbagliata", 407,
         true, "Digest"},
        {"proxy NTLM, its user", files_.Url(), "", "", &ntlm, proxyUser, proxyPassword, 200, false,
         "NTLM"},
        // The helper takes any password; the proxy lets only its user through.
        {"proxy NTLM, another user", files_.Url(), "", "", &ntlm, "altro", proxyPassword, 407, true,
         "NTLM"},
        {"proxy NTLM, no credentials", files_.Url(), "", "", &ntlm, "", "", 407, true, "-"},
        {"proxy offering Basic and Digest, right password", files_.Url(), "", "", &basicDigest,
         proxyUser, proxyPassword, 200, false, "Digest"},
        {"proxy offering Basic and Digest, wrong password", files_.Url(), "", "", &basicDigest,
         proxyUser, "Sbagliata", 407, true, "Digest"},
        // libcurl takes Digest before NTLM.
        {"proxy offering Basic, Digest and NTLM", files_.Url(), "", "", &all, proxyUser,
         proxyPassword, 200, false, "Digest"},
        {"server Digest through proxy NTLM", apache.Url("/digest"), user, password, &ntlm,
         proxyUser, proxyPassword, 200, false, "NTLM"},
        {"server Digest refusing through proxy Digest", apache.Url("/digest"), user, "Sbagliata",
         &digest, proxyUser, proxyPassword, 401, false, "Digest"},
        {"server Basic refusing through proxy NTLM", files_.Url("/auth"), user, "Sbagliata", &ntlm,
         proxyUser, proxyPassword, 401, false, "NTLM"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this the second row would find two "state" entries in `order` and fail.
        report_ = {};
        // The path is the same for each row and nothing in the loop deletes it. A refused row that
        // follows a successful one therefore also proves that the client leaves no earlier file
        // behind.
        const std::string target = downloads_.File("Tmp_VQRNUpdate.cfg");
        // The proxies serve several rows, so the log's size before the transfer marks where this
        // row's lines begin.
        const size_t logged = row.proxy != nullptr ? row.proxy->AccessLog().size() : 0;
        auto client = MakeClient();
        if (row.proxy != nullptr) {
            client->Proxy(row.proxy->Address());
            client->ProxyUsername(row.proxyUser);
            client->ProxyPassword(row.proxyPassword);
        }
        client->Url(WebClient::FileUrl(row.url, "VQRNUpdate.cfg"));
        client->Get(target, row.user, row.password);
        RunUntilEnded();

        // A refusal is a complete answer, not a failed transfer: 401 and 407 too must raise State
        // alone, without Error.
        EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
        EXPECT_EQ(client->StatusCode(), row.status);
        EXPECT_EQ(client->StatusFromProxy(), row.fromProxy);
        if (row.status == 200) {
            EXPECT_EQ(fixtures::ReadFile(target), kManifest);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        if (row.proxy != nullptr) {
            // NTLM authenticates the connection: a later request on it comes without credentials.
            const std::string status = std::to_string(row.status) + " ";
            // A challenge is logged as a 407 line of its own before the request that succeeds, so
            // a row expecting 200 has to wait for the last line, not for the first to appear.
            const std::string log = LogOnceDone(*row.proxy, logged, [&](const std::string& l) {
                return LastLine(l).rfind(status, 0) == 0;
            });
            EXPECT_EQ(LastLine(log).rfind(status, 0), 0u) << log;
            // The scheme is searched in all of this row's lines, because the last one may not
            // carry it: behind the NTLM proxy, the request that answers apache's Digest challenge
            // travels on a connection already authenticated.
            EXPECT_NE(log.find(std::string(" ") + row.scheme), std::string::npos) << log;
        }
    }
}

// A body cut off comes through the proxy again as its rest, with the proxy's credentials
// offered anew on the new connection.
TEST_F(WebClientAuthentication, ABodyCutOffIsResumedThroughAnAuthenticatingProxy) {
    const std::string body = RandomBytes(200000);
    // The offset the second request must ask for: 200000 / 2 gives "100000".
    const std::string half = std::to_string(body.size() / 2);
    const std::string etag = "ETag: \"v1\"\r\n";
    const std::pair<const char*, ProxyScheme> schemes[] = {{"Basic", ProxyScheme::Basic},
                                                           {"Digest", ProxyScheme::Digest},
                                                           {"NTLM", ProxyScheme::Ntlm}};
    for (const auto& [name, scheme] : schemes) {
        SCOPED_TRACE(name);
        // The first answer announces 200000 bytes, sends 100000 and closes, which is what makes
        // the body cut off. The second covers "bytes 100000-199999/200000" and repeats the ETag,
        // so the client can tell that the rest belongs to the version it began.
        ScriptedServer server({
            {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nAccept-Ranges: bytes\r\n" + etag + "\r\n" + body.substr(0, body.size() / 2),
             ScriptedServer::Then::Close},
            {"HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                 std::to_string(body.size() - body.size() / 2) + "\r\nContent-Range: bytes " +
                 half + "-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
                 "\r\n" + etag + "\r\n" + body.substr(body.size() / 2),
             ScriptedServer::Then::Close},
        });
        // A new proxy for each scheme starts with a log of its own, which is why the log is read
        // from 0 below.
        SquidProxy proxy(Schemes({scheme}));
        report_ = {};
        WebClient::Limits limits;
        limits.retry.retries = 2;
        // A short wait keeps the test quick. Two retries are allowed, yet exactly one is expected,
        // so a needless second attempt shows up.
        limits.retry.firstWait = 20ms;
        auto client = MakeClient(limits);
        client->Proxy(proxy.Address());
        client->ProxyUsername("proxyutente");
        client->ProxyPassword("ProxyGiusta.2");
        const std::string target = downloads_.File("Tmp_package.zip");
        client->Url(WebClient::FileUrl(server.Url(), "package.zip"));
        client->Get(target, "", "");
        RunUntilEnded();

        EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
        EXPECT_EQ(client->StatusCode(), 200);
        // Comparing inside EXPECT_TRUE keeps 200000 random bytes out of the failure message.
        EXPECT_TRUE(fixtures::ReadFile(target) == body) << "the whole body, once";
        EXPECT_EQ(client->BodySha256(), Sha256::OfFile(target));
        EXPECT_EQ(report_.retries.size(), 1u);
        // The newline in front requires an earlier line in the log, as the cut-off transfer leaves
        // one, and the user's name after the status shows that the resumed request was
        // authenticated.
        const std::string log = LogOnceDone(proxy, 0, [](const std::string& l) {
            return l.find("\n206 proxyutente") != std::string::npos;
        });
        EXPECT_NE(log.find("\n206 proxyutente"), std::string::npos) << log;
        const auto requests = server.Requests();
        // Only requests that got past the proxy reach this server, so its challenges do not count
        // here. The assertion also guards the index below.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[1].find("\r\nRange: bytes=" + half + "-\r\n"), std::string::npos)
            << requests[1];
    }
}

}  // namespace
}  // namespace platform
