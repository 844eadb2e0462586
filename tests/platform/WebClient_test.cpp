/*
 * Exercises WebClient end to end against loopback servers: nginx for ordinary answers, tinyproxy
 * for proxying, and scripted sockets for broken or stalled ones. A test makes a client, sets its
 * URL and options, calls Get, and then runs the message loop through RunUntilEnded or
 * RunUntilReceiving, since outcomes reach the shared report_ as events from that loop. An HTTP
 * answer of whatever status ends with a single "state" event, while a transfer without a usable
 * answer gives "error" and then "state". Tests that judge report_ over several transfers clear it
 * between them. Many also check that a failed transfer leaves nothing in the download folder, not
 * even a file that was there before.
 */
#include "WebClientFixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/NginxServer.h"
#include "fixtures/Process.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/TinyProxy.h"
#include "platform/PlainMessageLoop.h"
#include "platform/Sha256.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using fixtures::NginxServer;
using fixtures::ScriptedServer;
using webclient::WebClientTest;
using webclient::RandomBytes;
using webclient::kDeadline;

TEST_F(WebClientTest, A200BodyArrivesWithProgressAndReplacesTheTarget) {
    // The extra 17 bytes make the size 3145745, which is no multiple of a power-of-two buffer, so
    // the last block is a short one.
    const std::string package = RandomBytes(3 * 1024 * 1024 + 17);
    fixtures::WriteFile(served_.Path() / "VQRNServer.zip", package);
    const std::string target = downloads_.File("Tmp_VQRNServer.zip");
    // The target exists beforehand, so the comparison with the package below fails if the client
    // appends to it or declines to overwrite it.
    fixtures::WriteFile(target, "an older download");

    auto client = MakeClient();
    client->Url(WebClient::FileUrl(files_.Url(), "VQRNServer.zip"));
    client->Get(target, "", "");
    // Get returns before the loop has run, so the state it leaves behind is still the requesting
    // one.
    EXPECT_EQ(client->State(), WebClient::kStateRequesting);
    RunUntilEnded();

    // Progress is recorded apart from order, so this single entry says that the transfer ended
    // once and raised no error.
    EXPECT_EQ(report_.order, std::vector<std::string>{"state"});
    EXPECT_EQ(report_.stateAtEnd, WebClient::kStateIdle);
    EXPECT_EQ(client->StatusCode(), 200);
    EXPECT_EQ(client->StatusText(), "OK");
    EXPECT_EQ(fixtures::ReadFile(target), package);
    EXPECT_EQ(DownloadedNames(), std::vector<std::string>{"Tmp_VQRNServer.zip"})
        << "no temporary file is left beside the package";

    ASSERT_FALSE(report_.progress.empty());
    // Counts may repeat between two events but must not fall, and the total has to be the full
    // size from the first event on.
    int64_t previous = 0;
    for (const auto& progress : report_.progress) {
        EXPECT_EQ(progress.state, WebClient::kStateReceiving);
        EXPECT_EQ(progress.total, static_cast<int64_t>(package.size()));
        EXPECT_GE(progress.received, previous);
        previous = progress.received;
    }
    EXPECT_EQ(report_.progress.back().received, static_cast<int64_t>(package.size()));
}

// All transfers here share one client and one target, so a digest left over from an earlier round
// would show up in the next. The absent file comes right after a successful download for that
// reason.
TEST_F(WebClientTest, TheDigestIsOfTheBodyJustWrittenAndNoneWithoutAFile) {
    const std::string package = RandomBytes(9 * 1024 * 1024 + 5);  // more than the digest's queue
    fixtures::WriteFile(served_.Path() / "VQRNServer.zip", package);
    // An empty file served with 200 still has a digest, which keeps it distinct from a request
    // that produced no file.
    fixtures::WriteFile(served_.Path() / "vuoto.zip", "");
    const std::string target = downloads_.File("Tmp_VQRNServer.zip");
    auto client = MakeClient();
    struct Case {
        const char* name;
        std::string expected;
    };
    // The expected digest of the large file is computed from the served copy, so it does not
    // depend on what the client wrote.
    const Case cases[] = {
        {"VQRNServer.zip", platform::Sha256::OfFile((served_.Path() / "VQRNServer.zip").string())},
        {"absent.zip", ""},
        {"vuoto.zip", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client->Url(WebClient::FileUrl(files_.Url(), c.name));
        client->Get(target, "", "");
        // From the second round on, this also shows that Get clears the digest of the transfer
        // before it.
        EXPECT_EQ(client->BodySha256(), "") << "nothing before the transfer ends";
        RunUntilEnded();
        EXPECT_EQ(client->BodySha256(), c.expected);
    }
    client->Url(WebClient::FileUrl(files_.Url("/slow"), "VQRNServer.zip"));
    client->Get(target, "", "");
    // The abort has to come after body data began to arrive; otherwise the check would not cover a
    // digest already under way over part of the body.
    RunUntilReceiving();
    client->Abort();
    EXPECT_EQ(client->BodySha256(), "");
}

TEST_F(WebClientTest, ProgressWaitingInTheLoopIsOneEventWithTheLatestCounts) {
    const std::string package = RandomBytes(8 * 1024 * 1024);
    fixtures::WriteFile(served_.Path() / "big.zip", package);
    const std::string target = downloads_.File("big.zip");

    auto client = MakeClient();
    client->Url(WebClient::FileUrl(files_.Url(), "big.zip"));
    client->Get(target, "", "");
    // The loop does not look while the whole body arrives: the file appears when it is complete.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // Polling the file instead of running the loop lets the progress events pile up undelivered.
    // It relies on the target not existing before Get, and the deadline keeps a failed transfer
    // from hanging the test.
    while (!std::filesystem::exists(target) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    RunUntilEnded();

    // Had every progress report been queued as its own event, several would be delivered here. The
    // one that is delivered carries the final count, 8388608 of 8388608, and not the count at the
    // time it was posted.
    ASSERT_EQ(report_.progress.size(), 1u);
    EXPECT_EQ(report_.progress[0].received, static_cast<int64_t>(package.size()));
    EXPECT_EQ(report_.progress[0].total, static_cast<int64_t>(package.size()));
}

TEST_F(WebClientTest, AnswersOtherThan200EndWithStateAndLeaveNoFile) {
    fixtures::WriteFile(served_.Path() / "VQRNUpdate.cfg", "[Ini]\n");
    struct Case {
        const char* what;
        std::string path;
        std::string password;
        int32_t status;
        const char* text;
    };
    // An empty path stands for the server root and makes the loop ask for a file that is not
    // served. The other rows ask for an existing file, so their status comes from the location.
    // The texts are the reason phrases nginx sends, such as "Moved Temporarily" for 302.
    const Case cases[] = {
        {"missing file", "", "", 404, "Not Found"},
        {"not found location", "/status/404", "", 404, "Not Found"},
        {"server error", "/status/500", "", 500, "Internal Server Error"},
        {"unauthorised location", "/status/401", "", 401, "Unauthorized"},
        {"wrong password", "/auth", "wrong", 401, "Unauthorized"},
        {"no password", "/auth", "", 401, "Unauthorized"},
        {"redirection not followed", "/moved", "", 302, "Moved Temporarily"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        const std::string target = downloads_.File("Tmp_VQRNUpdate.cfg");
        // The stale file must go as well: the folder is expected to be empty afterwards, so a
        // failed request may not leave the previous manifest to be taken for a new one.
        fixtures::WriteFile(target, "a stale manifest");
        auto client = MakeClient();
        const std::string name = c.path.empty() ? "absent.cfg" : "VQRNUpdate.cfg";
        client->Url(WebClient::FileUrl(files_.Url(c.path), name));
        // The user name is given only together with a password, so the "no password" row sends no
        // credentials at all, while "wrong password" sends the right user with a bad password.
        client->Get(target, c.password.empty() ? "" : "vqrnupdate", c.password);
        RunUntilEnded();

        // A 404 or 500 is an answer like any other: it raises no error, and the caller learns of
        // it from StatusCode.
        EXPECT_EQ(report_.order, std::vector<std::string>{"state"});
        EXPECT_EQ(client->StatusCode(), c.status);
        EXPECT_EQ(client->StatusText(), c.text);
        EXPECT_TRUE(DownloadedNames().empty()) << "an error page is not a download";
    }
}

TEST_F(WebClientTest, SettingsFollowRedirectionsAndBoundTheWholeTransfer) {
    fixtures::WriteFile(served_.Path() / "VQRNFirme.zip", "firme");
    const std::string target = downloads_.File("Tmp_VQRNFirme.zip");
    auto client = MakeClient();
    // One permitted redirection is enough for /moved. Without this setting the same location ends
    // with 302, as the table of the previous test shows.
    client->MaximumRedirects(1);
    client->Url(WebClient::FileUrl(files_.Url("/moved"), "VQRNFirme.zip"));
    client->Get(target, "", "");
    RunUntilEnded();
    EXPECT_EQ(client->StatusCode(), 200);
    EXPECT_EQ(fixtures::ReadFile(target), "firme");

    // Without the reset, the end recorded for the first transfer would still be in the report
    // while the second one runs.
    report_ = {};
    ScriptedServer stalled(ScriptedServer::StalledBody());
    // The server starts a body and never finishes it, so only a limit on the client's side can end
    // this transfer.
    client->Timeout(1);
    client->Url(WebClient::FileUrl(stalled.Url(), "VQRNFirme.zip"));
    client->Get(target, "", "");
    RunUntilEnded();
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorTimeout);
    // The first transfer left its file under this very name, so its absence shows that a timeout
    // also removes an older download.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(WebClientTest, BasicAuthenticationWithTheRightPassword) {
    fixtures::WriteFile(served_.Path() / "VQRNFormatiABC.zip", "formati");
    const std::string target = downloads_.File("Tmp_VQRNFormatiABC.zip");
    auto client = MakeClient();
    client->Url(WebClient::FileUrl(files_.Url("/auth"), "VQRNFormatiABC.zip"));
    // The location and user are those of the refused rows above; the password alone makes the
    // difference between 401 and 200.
    client->Get(target, "vqrnupdate", "Segreta.1");
    RunUntilEnded();
    EXPECT_EQ(client->StatusCode(), 200);
    EXPECT_EQ(fixtures::ReadFile(target), "formati");
}

TEST_F(WebClientTest, ThroughTinyproxyWithAndWithoutProxyCredentials) {
    fixtures::WriteFile(served_.Path() / "VQRNUpdate.cfg", "[Ini]\nVersione=1\n");
    fixtures::TinyProxy open;
    fixtures::TinyProxy guarded("proxyuser", "ProxyPw.7");
    struct Case {
        const char* what;
        // The table refers to the proxies instead of owning them, so both must be declared before
        // it and outlive it.
        const fixtures::TinyProxy& proxy;
        std::string user;
        std::string password;
        bool passes;
    };
    const Case cases[] = {
        {"proxy without authentication", open, "", "", true},
        {"right proxy credentials", guarded, "proxyuser", "ProxyPw.7", true},
        {"wrong proxy password", guarded, "proxyuser", "wrong", false},
        {"no proxy credentials", guarded, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        const std::string target = downloads_.File("Tmp_VQRNUpdate.cfg");
        auto client = MakeClient();
        // The user and password of the proxy are set apart from those of the server, which Get
        // takes and which stay empty here.
        client->Proxy(c.proxy.Address());
        client->ProxyUsername(c.user);
        client->ProxyPassword(c.password);
        client->Url(WebClient::FileUrl(files_.Url(), "VQRNUpdate.cfg"));
        client->Get(target, "", "");
        RunUntilEnded();

        // A refusal by the proxy is still an HTTP answer, so it too ends with "state" alone.
        EXPECT_EQ(report_.order, std::vector<std::string>{"state"});
        if (c.passes) {
            EXPECT_EQ(client->StatusCode(), 200);
            EXPECT_EQ(fixtures::ReadFile(target), "[Ini]\nVersione=1\n");
        } else {
            // Debian's tinyproxy refuses proxy credentials with 401 rather than 407.
            EXPECT_TRUE(client->StatusCode() == 401 || client->StatusCode() == 407)
                << client->StatusCode();
            // The accepted rows run first and leave their file under the same name, so the first
            // refused row also proves that the old file is removed.
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

TEST_F(WebClientTest, AProxyRefusingTheCredentialsAnswers407) {
    struct Case {
        const char* what;
        std::string url;
        std::string firstLine;
    };
    // Nothing needs to listen on port 9, because the proxy answers in place of the target. A plain
    // request names the whole URL in its first line, whereas https first asks for a tunnel with
    // CONNECT, giving only host and port.
    const Case cases[] = {
        {"forwarded request", "http://127.0.0.1:9/vqrn/VQRNUpdate.cfg",
         "GET http://127.0.0.1:9/vqrn/VQRNUpdate.cfg HTTP/1.1"},
        {"tunnel", "https://127.0.0.1:9/vqrn/VQRNUpdate.cfg", "CONNECT 127.0.0.1:9 HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        // Each row gets its own scripted proxy, so Requests() holds the requests of that row only.
        ScriptedServer proxy(ScriptedServer::ProxyAuthenticationRequired());
        const std::string target = downloads_.File("Tmp_VQRNUpdate.cfg");
        auto client = MakeClient();
        client->Proxy(proxy.Address());
        client->ProxyUsername("proxyuser");
        client->ProxyPassword("ProxyPw.7");
        client->Url(c.url);
        client->Get(target, "", "");
        RunUntilEnded();

        // For https the refusal comes in reply to CONNECT, before any request for the file itself,
        // and it must still be reported as an answer with status 407 and not as a connection
        // error.
        EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
        EXPECT_EQ(client->StatusCode(), 407);
        EXPECT_EQ(client->StatusText(), "Proxy Authentication Required");
        EXPECT_FALSE(std::filesystem::exists(target));
        const auto requests = proxy.Requests();
        ASSERT_FALSE(requests.empty());
        // rfind with position 0 can match only at the start, so this is a prefix test on the first
        // request.
        EXPECT_EQ(requests.front().rfind(c.firstLine, 0), 0u) << requests.front();
        // Looking at the last request lets the check hold whether the credentials go out at once
        // or only in a second request after a first refusal.
        EXPECT_NE(requests.back().find("Proxy-Authorization: Basic "), std::string::npos)
            << "the credentials were offered before the proxy gave up";
    }
}

TEST_F(WebClientTest, FailuresWithoutAResponseRaiseErrorThenState) {
    ScriptedServer cut(ScriptedServer::CutBody());
    ScriptedServer reset(ScriptedServer::ResetBody());
    // The reply is the greeting of another protocol, so no HTTP status can be read from it.
    ScriptedServer garbage({"SSH-2.0-OpenSSH_9.2\r\n\r\n", ScriptedServer::Then::Close});
    // The header line runs to 4 MiB without a line end, so the client has to give up on its own
    // limit or at the close.
    ScriptedServer endless({"HTTP/1.1 200 OK\r\nX-Filler: " + std::string(4 * 1024 * 1024, 'a'),
                            ScriptedServer::Then::Close});
    // libcurl ends such a transfer without error; with no end of the head it is no answer.
    ScriptedServer headCut({"HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Le",
                            ScriptedServer::Then::Close});
    // The port has no listener, so a connection to it is refused. It serves both as the target
    // and, in another row, as the proxy.
    const uint16_t nobody = fixtures::FreePort();
    const std::string refused = "http://127.0.0.1:" + std::to_string(nobody);
    const std::string refusedProxy = "127.0.0.1:" + std::to_string(nobody);
    // A label over 63 characters cannot go into a DNS query: the resolver fails at once, and
    // nothing leaves the machine.
    const std::string unknownHost = std::string(64, 'x') + ".invalid";
    struct Case {
        const char* what;
        std::string base;
        std::string proxy;
        int32_t number;
        // An empty text is found at position 0 of any description, so rows that leave it empty
        // check the error number alone.
        std::string says;  // part of the description
    };
    const Case cases[] = {
        {"connection refused", refused, "", WebClient::kErrorCannotConnect,
         "127.0.0.1 port " + std::to_string(nobody) + " after "},
        {"proxy refuses the connection", files_.Url(), refusedProxy, WebClient::kErrorCannotConnect,
         "(Connection refused)"},
        {"unknown host", "http://" + unknownHost + "/vqrn", "", WebClient::kErrorNameNotResolved,
         "Could not resolve host: " + unknownHost},
        {"body cut off", cut.Url(), "", WebClient::kErrorConnectionAborted, "transfer closed"},
        {"connection reset", reset.Url(), "", WebClient::kErrorConnectionReset, "Connection reset by peer"},
        {"scheme other than http", "file:///etc", "", WebClient::kErrorInternal, "file"},
        {"garbage status line", garbage.Url(), "", WebClient::kErrorInternal, ""},
        {"endless header", endless.Url(), "", WebClient::kErrorInternal, ""},
        {"head cut off", headCut.Url(), "", WebClient::kErrorConnectionAborted, "inside its head"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        const std::string target = downloads_.File("Tmp_VQRNClient.zip");
        fixtures::WriteFile(target, "a stale package");
        auto client = MakeClient();
        client->Proxy(c.proxy);
        // Credentials for proxy and server are set in every row, even without a proxy, so that the
        // checks below can tell whether a description repeats one of the passwords.
        client->ProxyUsername("proxyuser");
        client->ProxyPassword("ProxyPw.7");
        client->Url(WebClient::FileUrl(c.base, "passwd"));
        client->Get(target, "vqrnupdate", "Segreta.1");
        RunUntilEnded();

        // The error has to come first, so that a handler acting on the final state already knows
        // the reason.
        EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
        EXPECT_EQ(report_.errorNumber, c.number) << report_.errorDescription;
        EXPECT_NE(report_.errorDescription.find(c.says), std::string::npos) << report_.errorDescription;
        EXPECT_EQ(report_.errorDescription.find("Segreta.1"), std::string::npos);
        EXPECT_EQ(report_.errorDescription.find("ProxyPw.7"), std::string::npos);
        // The status is 0 even when a status line did arrive: the "head cut off" server sends "200
        // OK" and then closes, and that 200 must not be visible.
        EXPECT_EQ(client->StatusCode(), 0);
        EXPECT_EQ(client->State(), WebClient::kStateIdle);
        EXPECT_TRUE(DownloadedNames().empty()) << "a broken body is not a download";
    }
}

// libcurl ends a head at any line that starts with CR: what follows is the body, and a 200 that
// says so leaves its file.
TEST_F(WebClientTest, AHeadEndedByALineStartingWithCRIsStillA200) {
    // The status line ends with a bare LF, so the next line starts with CR and ends the head. No
    // length is announced, so the closing of the connection marks the end of the body.
    ScriptedServer server({"HTTP/1.1 200 OK\n\rX-After: 1\r\n[Ini]\r\n", ScriptedServer::Then::Close});
    const std::string target = downloads_.File("Tmp_VQRNUpdate.cfg");
    auto client = MakeClient();
    client->Url(WebClient::FileUrl(server.Url(), "VQRNUpdate.cfg"));
    client->Get(target, "", "");
    RunUntilEnded();

    EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
    EXPECT_EQ(client->StatusCode(), 200);
    // Only the presence of the file is checked, not the point at which its content begins.
    EXPECT_EQ(DownloadedNames(), std::vector<std::string>{"Tmp_VQRNUpdate.cfg"});
}

/// A loopback listener that never accepts, its queue already full, so that a further connection
/// attempt gets no answer at all, as with a host that drops packets.
class SilentListener {
public:
    SilentListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname reads this as the size of the buffer and writes back the size used, so it
        // must be set before the call.
        socklen_t length = sizeof address;
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        // Binding to port 0 lets the kernel choose a port, and getsockname stores the choice in
        // address. The fillers below connect to that same address, so they have to come after it.
        port_ = ntohs(address.sin_port);
        // On Linux a backlog of 0 still admits one waiting connection, so several attempts are
        // made to be sure the queue is full. The sockets are non-blocking because an attempt
        // beyond the queue would otherwise hang the constructor.
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~SilentListener() {
        for (int filler : fillers_) ::close(filler);
        ::close(listener_);
    }
    // The object owns its descriptors, and a copy would close them a second time.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int fillers_[3] = {-1, -1, -1};
    uint16_t port_ = 0;
};

TEST_F(WebClientTest, AConnectionAttemptWithoutAnswerGivesUpAsCannotConnect) {
    SilentListener silent;
    WebClient::Limits limits;
    // The short limit only keeps the test quick; without an answer the attempt would otherwise
    // last as long as the default limit allows.
    limits.connect = 1s;
    auto client = MakeClient(limits);
    client->Url(WebClient::FileUrl(silent.Url(), "VQRNUpdate.cfg"));
    client->Get(downloads_.File("Tmp_VQRNUpdate.cfg"), "", "");
    RunUntilEnded();
    EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
    // Silence during the connection is reported with the same number as a refusal, not as
    // kErrorTimeout, which is kept for transfers that stop after connecting.
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorCannotConnect) << report_.errorDescription;
    EXPECT_TRUE(DownloadedNames().empty());
}

TEST_F(WebClientTest, HttpsTrustsOnlyTheSystemStoreOrTheGivenAuthorities) {
    fixtures::WriteFile(served_.Path() / "VQRNUpdate.cfg", "[Ini]\n");
    NginxServer::Options options;
    options.tls = true;
    NginxServer secure(served_.Path(), options);
    struct Case {
        const char* what;
        std::string caFile;
        int32_t error;  // 0: the file arrives
    };
    // The certificate is its own authority in the second row, so the same server is refused or
    // accepted depending on caFile alone. A missing authority file has a different number from a
    // refused certificate, since the fault lies in the client's setup.
    const Case cases[] = {
        {"a certificate no authority of the system signed", "", WebClient::kErrorInvalidCertificate},
        {"the same certificate given as the authority", secure.CertificateFile().string(), 0},
        {"an authority file that is not there", downloads_.File("missing.pem"), WebClient::kErrorSecureChannel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        WebClient::Limits limits;
        limits.caFile = c.caFile;
        // A refused certificate is no passing failure: it is never tried again.
        limits.retry.retries = 3;
        const std::string target = downloads_.File("Tmp_VQRNUpdate.cfg");
        auto client = MakeClient(limits);
        client->Url(WebClient::FileUrl(secure.TlsUrl(), "VQRNUpdate.cfg"));
        client->Get(target, "", "");
        RunUntilEnded();
        // Three retries are allowed, so an empty list shows that the client chose not to use them.
        EXPECT_TRUE(report_.retries.empty());
        if (c.error == 0) {
            EXPECT_EQ(report_.order, std::vector<std::string>{"state"}) << report_.errorDescription;
            EXPECT_EQ(client->StatusCode(), 200);
            EXPECT_EQ(fixtures::ReadFile(target), "[Ini]\n");
        } else {
            EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
            EXPECT_EQ(report_.errorNumber, c.error) << report_.errorDescription;
            EXPECT_NE(report_.errorDescription.find("certificate"), std::string::npos) << report_.errorDescription;
            // The row before the missing authority file downloads successfully to this name, so
            // the failure must also have removed that file.
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

TEST_F(WebClientTest, AGetThatCannotStartIsReportedAsAnError) {
    auto client = MakeClient();
    client->Url(WebClient::FileUrl(files_.Url(), "VQRNUpdate.cfg"));
    // The folder of the target does not exist, so the file cannot be created. Get does not throw;
    // the failure arrives through the loop like that of a running transfer.
    client->Get(downloads_.File("missing-folder/Tmp_VQRNUpdate.cfg"), "", "");
    RunUntilEnded();
    EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorInternal);

    report_ = {};
    // The same client is used again, which shows that a Get that failed to start does not block
    // the next one.
    client->Url("");
    client->Get(downloads_.File("Tmp_VQRNUpdate.cfg"), "", "");
    RunUntilEnded();
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorInternal);
    EXPECT_TRUE(DownloadedNames().empty());
}

TEST_F(WebClientTest, AStalledBodyEndsAfterTheReceiveLimit) {
    ScriptedServer stalled(ScriptedServer::StalledBody());
    const std::string target = downloads_.File("Tmp_VQRNServer.zip");
    WebClient::Limits limits;
    // This limits the time without incoming data, unlike Timeout, which bounds the whole transfer;
    // both end with kErrorTimeout.
    limits.stall = 1s;
    auto client = MakeClient(limits);
    client->Url(WebClient::FileUrl(stalled.Url(), "VQRNServer.zip"));
    client->Get(target, "", "");
    RunUntilEnded();

    EXPECT_EQ(report_.order, (std::vector<std::string>{"error", "state"}));
    EXPECT_EQ(report_.errorNumber, WebClient::kErrorTimeout);
    ASSERT_FALSE(report_.progress.empty());
    // The server sends 1000 of the 200000 bytes it announced and then falls silent, and the last
    // progress event must show exactly that.
    EXPECT_EQ(report_.progress.back().received, 1000);
    EXPECT_EQ(report_.progress.back().total, 200000);
    EXPECT_TRUE(DownloadedNames().empty());
}

TEST_F(WebClientTest, AbortStopsAStalledTransferAndRaisesNothingMore) {
    ScriptedServer stalled(ScriptedServer::StalledBody());
    const std::string target = downloads_.File("Tmp_VQRNServer.zip");
    auto client = MakeClient();
    client->Url(WebClient::FileUrl(stalled.Url(), "VQRNServer.zip"));
    client->Get(target, "", "");
    // Waiting for body data ensures that there is an open connection and a started download for
    // Abort to clean up.
    RunUntilReceiving();
    EXPECT_EQ(client->State(), WebClient::kStateReceiving);

    client->Abort();
    // These checks come before the loop runs again, so Abort has to do its work before it returns
    // and not through a later event.
    EXPECT_EQ(client->State(), WebClient::kStateIdle);
    EXPECT_TRUE(DownloadedNames().empty()) << "no file of the transfer is left once Abort returns";
    EXPECT_TRUE(stalled.WaitForClientClose(10s)) << "the connection was dropped at once";
    // The count is taken before the loop runs, so an event queued before the abort and delivered
    // afterwards would be noticed.
    const size_t progressBefore = report_.progress.size();
    RunFor(300ms);
    EXPECT_TRUE(report_.order.empty()) << "an aborted transfer raises neither Error nor State";
    EXPECT_EQ(report_.progress.size(), progressBefore);
    client.reset();
    EXPECT_TRUE(DownloadedNames().empty());
}

TEST_F(WebClientTest, DestroyingTheClientNeverHangsNorCallsBack) {
    ScriptedServer stalled(ScriptedServer::StalledBody());
    struct Case {
        const char* what;
        bool waitForBody;
        bool abortFirst;
    };
    const Case cases[] = {
        {"abort then destroy before anything arrived", false, true},
        {"abort then destroy while the body stalls", true, true},
        {"destroy while the body stalls", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_ = {};
        auto client = MakeClient();
        client->Url(WebClient::FileUrl(stalled.Url(), "VQRNServer.zip"));
        client->Get(downloads_.File("Tmp_VQRNServer.zip"), "", "");
        // Without this wait the abort comes straight after Get, possibly before the connection is
        // even made.
        if (c.waitForBody) RunUntilReceiving();
        if (c.abortFirst) client->Abort();
        // The client is destroyed without the loop running in between, so its destructor cannot
        // depend on the loop to finish a transfer.
        client.reset();
        const size_t progressBefore = report_.progress.size();
        // Events already posted find the client gone and must neither run nor touch it.
        RunFor(200ms);
        EXPECT_TRUE(report_.order.empty());
        EXPECT_EQ(report_.progress.size(), progressBefore);
        EXPECT_TRUE(DownloadedNames().empty());
    }
}

TEST(WebClientFileUrl, TheFileNameTravelsPercentEncodedAsOneSegment) {
    struct Case {
        const char* name;
        const char* url;
    };
    // The slash is escaped, so "a/../b" stays a single segment and cannot climb out of the folder,
    // and "?" and "#" cannot start a query or fragment. An accented letter is escaped byte by byte
    // in UTF-8 (%C3%A9), and a percent sign becomes %25, so that it is not read as an escape.
    const Case cases[] = {
        {"VQRNUpdate.cfg", "http://h/vqrn/VQRNUpdate.cfg"},
        {"Vequor Server RN.zip", "http://h/vqrn/Vequor%20Server%20RN.zip"},
        {"a/../b?c#d&e", "http://h/vqrn/a%2F..%2Fb%3Fc%23d%26e"},
        {"perch\xC3\xA9~_-.zip", "http://h/vqrn/perch%C3%A9~_-.zip"},
        {"100%", "http://h/vqrn/100%25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebClient::FileUrl("http://h/vqrn", c.name), c.url) << c.name;
    }
}

TEST_F(WebClientTest, AFileNameWithBlanksIsFetched) {
    fixtures::WriteFile(served_.Path() / "Vequor Server RN.zip", "server");
    const std::string target = downloads_.File("Tmp_Vequor Server RN.zip");
    auto client = MakeClient();
    client->Url(WebClient::FileUrl(files_.Url(), "Vequor Server RN.zip"));
    client->Get(target, "", "");
    RunUntilEnded();
    EXPECT_EQ(client->StatusCode(), 200);
    EXPECT_EQ(fixtures::ReadFile(target), "server");
    // nginx logs a request once it has answered it, maybe after the client has seen the end.
    const std::string line = "\"GET /Vequor%20Server%20RN.zip HTTP/1.1\" 200";
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (files_.AccessLog().find(line) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(files_.AccessLog().find(line), std::string::npos) << files_.AccessLog();
}

}  // namespace
}  // namespace platform
