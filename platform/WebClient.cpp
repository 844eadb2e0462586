#include "platform/WebClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/MessageLoop.h"
#include "platform/ParallelSha256.h"

namespace platform {

namespace {

constexpr long kBufferSize = 256 * 1024;
constexpr long kAuthMethods = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;
/// Each report wakes the loop thread, and the body arrives in chunks of a few dozen KB: one
/// report per chunk cost a loopback transfer about 6% of its speed.
constexpr std::chrono::milliseconds kProgressInterval{50};

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl cannot be initialised");
        }
    });
}

/// What a worker needs to run one transfer, copied so the caller may change settings meanwhile.
struct Request {
    std::string url;
    std::string localFile;
    std::string user;
    std::string password;
    std::string proxy;
    std::string proxyUsername;
    std::string proxyPassword;
    WebClient::Limits limits;
    int32_t timeout = 0;
    int32_t maximumRedirects = 0;
};

/// How a transfer ended: a response (error 0) or a failure without a complete one.
struct Outcome {
    int32_t statusCode = 0;
    std::string statusText;
    int32_t errorNumber = 0;
    std::string errorDescription;
    std::string bodySha256;  // only for a body committed under the target's name
};

Outcome Failure(int32_t number, std::string description) {
    Outcome outcome;
    outcome.errorNumber = number;
    outcome.errorDescription = std::move(description);
    return outcome;
}

/// The reason phrase of a status line "HTTP/1.1 404 Not Found", or "" when there is none.
std::string ReasonPhrase(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    const size_t codeStart = line.find(' ');
    if (codeStart == std::string_view::npos) return {};
    const size_t reasonStart = line.find(' ', codeStart + 1);
    if (reasonStart == std::string_view::npos) return {};
    return std::string(line.substr(reasonStart + 1));
}

int32_t ErrorNumber(CURLcode result, bool requestSent) {
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return WebClient::kErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return WebClient::kErrorCannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            // Before the request went out, the time-out was the connection attempt's.
            return requestSent ? WebClient::kErrorTimeout : WebClient::kErrorCannotConnect;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return WebClient::kErrorConnectionAborted;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return WebClient::kErrorConnectionReset;
        case CURLE_PEER_FAILED_VERIFICATION:
            return WebClient::kErrorInvalidCertificate;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return WebClient::kErrorSecureChannel;
        default:
            return WebClient::kErrorInternal;
    }
}

}  // namespace

/// What the loop thread sees; only the loop thread touches it. Posted events hold it, so they
/// stay safe after the client is gone, and find `current` no longer theirs.
struct WebClient::Shared {
    uint64_t lastId = 0;
    uint64_t current = 0;  // the transfer whose events are delivered, 0 for none
    int32_t state = kStateIdle;
    int32_t statusCode = 0;
    std::string statusText;
    std::string bodySha256;
    ErrorHandler onError;
    ProgressHandler onProgress;
    StateHandler onState;
};

/// The stop flag and the body counters of one transfer, shared by its worker and the events it
/// posts; the multi handle lets Stop wake the worker out of its wait.
struct WebTransfer {
    WebTransfer() : multi(curl_multi_init()) {}
    ~WebTransfer() {
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
    WebTransfer(const WebTransfer&) = delete;
    WebTransfer& operator=(const WebTransfer&) = delete;

    /// Safe from any thread: the worker leaves its wait at once.
    void Stop() {
        abort = true;
        if (multi != nullptr) curl_multi_wakeup(multi);
    }

    CURLM* const multi;
    std::atomic<bool> abort{false};
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> progressPending{false};
};

namespace {

/// The worker's side of one transfer while libcurl runs it.
struct Receiver {
    CURL* easy = nullptr;
    // The body becomes the target only on Commit, so a half-received or refused body never
    // passes for a package.
    AtomicFile* file = nullptr;
    // Digested as it is written, so a package is never read a second time for its check.
    ParallelSha256* digest = nullptr;
    WebTransfer* transfer = nullptr;
    std::function<void()> postProgress;
    std::string statusText;
    bool refusedBody = false;  // a non-200 answer: its body is not wanted
    int writeError = 0;
    /// libcurl's own account of a failure, more specific than its code's text.
    char errorText[CURL_ERROR_SIZE] = {};
    std::chrono::steady_clock::time_point nextProgress{};
    int64_t reported = 0;  // the body's bytes when the last report was posted

    /// Posts a progress report unless one waits in the loop already (it reads the counters
    /// when it runs); while the body flows, at most one per kProgressInterval. The `last` one,
    /// at the end of the body, makes sure the final counts arrive before the transfer's end.
    void ReportProgress(bool last) {
        const int64_t received = transfer->received;
        const auto now = std::chrono::steady_clock::now();
        if (last ? received == reported : now < nextProgress) return;
        if (transfer->progressPending.exchange(true)) return;
        reported = received;
        nextProgress = now + kProgressInterval;
        postProgress();
    }

    static size_t OnHeader(char* data, size_t, size_t size, void* self) {
        auto& receiver = *static_cast<Receiver*>(self);
        const std::string_view line(data, size);
        // Each response of the transfer (proxy, authentication rounds) brings its own status line.
        if (line.starts_with("HTTP/")) receiver.statusText = ReasonPhrase(line);
        return size;
    }

    static size_t OnBody(char* data, size_t, size_t size, void* self) {
        auto& receiver = *static_cast<Receiver*>(self);
        long code = 0;
        curl_easy_getinfo(receiver.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code != 200) {
            receiver.refusedBody = true;
            return 0;
        }
        receiver.writeError = receiver.file->Write({data, size});
        if (receiver.writeError != 0) return 0;
        receiver.digest->Update({data, size});
        auto& transfer = *receiver.transfer;
        if (transfer.received == 0) {
            curl_off_t length = -1;
            curl_easy_getinfo(receiver.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            transfer.total = length > 0 ? static_cast<int64_t>(length) : 0;
        }
        transfer.received += static_cast<int64_t>(size);
        receiver.ReportProgress(false);
        return size;
    }
};

template <typename T>
void Set(CURL* easy, CURLoption option, T value) {
    curl_easy_setopt(easy, option, value);
}

void Configure(CURL* easy, const Request& request, Receiver& receiver) {
    Set(easy, CURLOPT_URL, request.url.c_str());
    Set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(easy, CURLOPT_NOSIGNAL, 1L);
    Set(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    // libcurl counts authentication rounds against the redirection limit: set it only when
    // redirections are followed at all.
    if (request.maximumRedirects > 0) {
        Set(easy, CURLOPT_FOLLOWLOCATION, 1L);
        Set(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.maximumRedirects));
    }
    Set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
    Set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall.count()));
    Set(easy, CURLOPT_TIMEOUT, static_cast<long>(request.timeout));
    Set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    Set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty proxy means a direct connection, whatever the environment says.
    Set(easy, CURLOPT_PROXY, request.proxy.c_str());
    Set(easy, CURLOPT_NOPROXY, "");
    if (!request.proxy.empty() && !request.proxyUsername.empty()) {
        Set(easy, CURLOPT_PROXYUSERNAME, request.proxyUsername.c_str());
        Set(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        Set(easy, CURLOPT_PROXYAUTH, kAuthMethods);
    }
    if (!request.user.empty()) {
        Set(easy, CURLOPT_USERNAME, request.user.c_str());
        Set(easy, CURLOPT_PASSWORD, request.password.c_str());
        Set(easy, CURLOPT_HTTPAUTH, kAuthMethods);
    }
    Set(easy, CURLOPT_HEADERFUNCTION, &Receiver::OnHeader);
    Set(easy, CURLOPT_HEADERDATA, &receiver);
    Set(easy, CURLOPT_WRITEFUNCTION, &Receiver::OnBody);
    Set(easy, CURLOPT_WRITEDATA, &receiver);
    Set(easy, CURLOPT_ERRORBUFFER, receiver.errorText);
}

/// What failed, as specific as libcurl can say it, with the system's reason for a failed
/// socket call ("... Couldn't connect to server (Connection refused)"). libcurl's texts name
/// hosts and ports, never the URL's user or password.
std::string FailureText(CURL* easy, CURLcode result, const Receiver& receiver) {
    std::string text = receiver.errorText[0] != '\0' ? receiver.errorText : curl_easy_strerror(result);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    long systemError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemError);
    if (systemError != 0) {
        const std::string reason = std::error_code(static_cast<int>(systemError), std::generic_category()).message();
        if (text.find(reason) == std::string::npos) text += " (" + reason + ")";
    }
    return text;
}

std::string FileError(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

/// Runs one transfer to its end; returns nothing when it was aborted.
std::optional<Outcome> RunTransfer(const Request& request, WebTransfer& transfer,
                                   std::function<void()> postProgress) {
    if (transfer.multi == nullptr) return Failure(WebClient::kErrorInternal, "out of memory");
    // Whatever the target held before is not the answer to this request.
    ::unlink(request.localFile.c_str());
    AtomicFile file(request.localFile, 0666, AtomicFile::Durability::Unsynced);
    if (!file) {
        return Failure(WebClient::kErrorInternal,
                       FileError("cannot create", request.localFile, file.Error()));
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return Failure(WebClient::kErrorInternal, "out of memory");
    std::optional<ParallelSha256> digest;
    try {
        digest.emplace();
    } catch (const std::exception& error) {
        return Failure(WebClient::kErrorInternal, error.what());
    }

    Receiver receiver;
    receiver.easy = easy.get();
    receiver.file = &file;
    receiver.digest = &*digest;
    receiver.transfer = &transfer;
    receiver.postProgress = std::move(postProgress);
    Configure(easy.get(), request, receiver);

    if (curl_multi_add_handle(transfer.multi, easy.get()) != CURLM_OK) {
        return Failure(WebClient::kErrorInternal, "cannot start the transfer");
    }
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{transfer.multi, easy.get()};

    int running = 1;
    while (!transfer.abort) {
        if (curl_multi_perform(transfer.multi, &running) != CURLM_OK) {
            return Failure(WebClient::kErrorInternal, "the transfer failed");
        }
        if (running == 0) break;
        curl_multi_poll(transfer.multi, nullptr, 0, 1000, nullptr);
    }
    if (transfer.abort) return std::nullopt;
    receiver.ReportProgress(true);

    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(transfer.multi, &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    }

    long code = 0;
    long connectCode = 0;
    long requestSize = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &requestSize);

    Outcome outcome;
    outcome.statusText = receiver.statusText;
    if (result == CURLE_OK || receiver.refusedBody) {
        outcome.statusCode = static_cast<int32_t>(code);
        if (code == 200) {
            receiver.writeError = file.Commit();
            if (receiver.writeError == 0) outcome.bodySha256 = digest->HexDigest();
        }
        if (receiver.writeError == 0) return outcome;
    }
    if (receiver.writeError != 0) {
        return Failure(WebClient::kErrorInternal,
                       FileError("cannot write", request.localFile, receiver.writeError));
    }
    // A proxy that refused the tunnel answered; its status is the transfer's.
    if (connectCode >= 300) {
        outcome.statusCode = static_cast<int32_t>(connectCode);
        return outcome;
    }
    return Failure(ErrorNumber(result, requestSize > 0), FailureText(easy.get(), result, receiver));
}

}  // namespace

WebClient::WebClient(MessageLoop& loop, Limits limits)
    : loop_(loop),
      limits_(limits),
      shared_(std::make_shared<Shared>()) {
    InitialiseCurlOnce();
}

WebClient::~WebClient() {
    shared_->current = 0;
    StopWorker();
}

int32_t WebClient::Timeout() const { return timeout_; }
void WebClient::Timeout(int32_t Nuovo_Timeout) { timeout_ = Nuovo_Timeout; }
int32_t WebClient::MaximumRedirects() const { return maximumRedirects_; }
void WebClient::MaximumRedirects(int32_t Nuovo_MaximumRedirects) {
    maximumRedirects_ = Nuovo_MaximumRedirects;
}

std::string WebClient::Proxy() const { return proxy_; }
void WebClient::Proxy(const std::string& Nuovo_Proxy) { proxy_ = Nuovo_Proxy; }
std::string WebClient::ProxyUsername() const { return proxyUsername_; }
void WebClient::ProxyUsername(const std::string& Nuovo_ProxyUsername) {
    proxyUsername_ = Nuovo_ProxyUsername;
}
void WebClient::ProxyPassword(const std::string& Nuovo_ProxyPassword) {
    proxyPassword_ = Nuovo_ProxyPassword;
}

std::string WebClient::Url() const { return url_; }
void WebClient::Url(const std::string& Nuovo_Url) { url_ = Nuovo_Url; }

int32_t WebClient::State() const { return shared_->state; }
int32_t WebClient::StatusCode() const { return shared_->statusCode; }
std::string WebClient::StatusText() const { return shared_->statusText; }
std::string WebClient::BodySha256() const { return shared_->bodySha256; }

void WebClient::OnError(ErrorHandler handler) { shared_->onError = std::move(handler); }
void WebClient::OnProgress(ProgressHandler handler) { shared_->onProgress = std::move(handler); }
void WebClient::OnState(StateHandler handler) { shared_->onState = std::move(handler); }

void WebClient::StopWorker() {
    if (transfer_) transfer_->Stop();
    if (worker_.joinable()) worker_.join();
    transfer_.reset();
}

void WebClient::Abort() {
    shared_->current = 0;
    shared_->state = kStateIdle;
    shared_->bodySha256.clear();
    // The worker is woken at once; waiting for it means no file of the aborted transfer is
    // still being written or renamed when the caller goes on (the next run empties Download).
    StopWorker();
}

void WebClient::Get(const std::string& localFile, const std::string& user,
                    const std::string& password) {
    shared_->current = 0;
    StopWorker();

    const uint64_t id = ++shared_->lastId;
    shared_->current = id;
    shared_->state = kStateRequesting;
    shared_->statusCode = 0;
    shared_->statusText.clear();
    shared_->bodySha256.clear();

    Request request{url_,        localFile, user,           password,          proxy_,
                    proxyUsername_, proxyPassword_, limits_, timeout_, maximumRedirects_};
    auto transfer = std::make_shared<WebTransfer>();
    transfer_ = transfer;
    MessageLoop& loop = loop_;
    std::shared_ptr<Shared> shared = shared_;

    auto postProgress = [&loop, shared, transfer, id] {
        loop.Post([shared, transfer, id] {
            transfer->progressPending = false;
            if (shared->current != id) return;
            shared->state = kStateReceiving;
            if (ProgressHandler handler = shared->onProgress) {
                handler(transfer->received, transfer->total);
            }
        });
    };
    auto postEnd = [&loop, shared, id](Outcome outcome) {
        loop.Post([shared, id, outcome = std::move(outcome)] {
            if (shared->current != id) return;
            shared->state = kStateIdle;
            shared->statusCode = outcome.statusCode;
            shared->statusText = outcome.statusText;
            shared->bodySha256 = outcome.bodySha256;
            if (outcome.errorNumber != 0) {
                if (ErrorHandler handler = shared->onError) {
                    handler(outcome.errorNumber, outcome.errorDescription);
                }
                // The error handler may have aborted or started another transfer.
                if (shared->current != id) return;
            }
            if (StateHandler handler = shared->onState) handler();
        });
    };

    try {
        worker_ = std::thread([request = std::move(request), transfer, postProgress, postEnd] {
            std::optional<Outcome> outcome = RunTransfer(request, *transfer, postProgress);
            if (outcome) postEnd(std::move(*outcome));
        });
    } catch (const std::system_error& error) {
        postEnd(Failure(kErrorInternal, error.what()));
    }
}

}  // namespace platform
