#include "platform/WebClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "platform/Text.h"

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
    std::string ifNoneMatch;      // of a conditional Get
    std::string ifModifiedSince;
};

/// How a transfer ended: a response (error 0) or a failure without a complete one.
struct Outcome {
    int32_t statusCode = 0;
    std::string statusText;
    int32_t errorNumber = 0;
    std::string errorDescription;
    std::string bodySha256;  // only for a body committed under the target's name
    std::string etag;          // of the answer that began that body
    std::string lastModified;
    bool fromProxy = false;  // the status is the proxy's own answer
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
    std::string etag;
    std::string lastModified;
    bool statusFromProxy = false;
    ErrorHandler onError;
    ProgressHandler onProgress;
    StateHandler onState;
    RetryHandler onRetry;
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

/// What names the version of the file an answer carries: its strong ETag, or else its
/// Last-Modified. A weak ETag may name another file of the same meaning: it cannot vouch for
/// bytes.
struct Validator {
    std::string header;  // "ETag" or "Last-Modified"; "" for none
    std::string value;

    static Validator Of(const std::string& etag, const std::string& lastModified) {
        if (!etag.empty() && !etag.starts_with("W/")) return {"ETag", etag};
        if (!lastModified.empty()) return {"Last-Modified", lastModified};
        return {};
    }

    /// Why an answer with these headers is not of this version, or "" when it is. A server that
    /// ignores If-Range answers 206 for a changed file too, and one that names no version at
    /// all proves nothing.
    std::string Mismatch(const std::string& etag, const std::string& lastModified) const {
        const std::string& answered = header == "ETag" ? etag : lastModified;
        if (answered == value) return {};
        if (answered.empty()) return "no " + header + " instead of " + value;
        return header + " " + answered + " instead of " + value;
    }
};

/// What one transfer keeps from one attempt to the next.
struct Body {
    // The body becomes the target only on Commit, so a half-received or refused body never
    // passes for a package.
    AtomicFile* file = nullptr;
    // Digested as it is written, so a package is never read a second time for its check; a
    // resumed body goes on digesting after the bytes kept.
    ParallelSha256* digest = nullptr;
    /// Of the answer the kept bytes came from; none when a resumed answer could not be told
    /// apart from another file.
    Validator validator;
    /// The reason phrase, ETag and Last-Modified of the 200 that began the body.
    std::string statusText;
    std::string etag;
    std::string lastModified;
    /// Some of the body arrived in an attempt: the server was there.
    bool anyByte = false;
};

/// How one answer stands to the body.
enum class Answer {
    None,       // no final answer yet, or one whose body is not wanted
    Whole,      // 200: the body from its first byte
    Continued,  // 206 with the Content-Range that goes on from the kept bytes
    Unusable,   // a range answer that does not go on from them (or not of their version): the
                // next attempt starts over
};

/// True when `line` is the header `name` (given in lower case), whatever the case it came in.
bool HeaderIs(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = line[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) return false;
    }
    return true;
}

std::string HeaderValue(std::string_view line) {
    line.remove_prefix(line.find(':') + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                             line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return std::string(line);
}

/// Of "bytes FIRST-LAST/LENGTH": true when FIRST is `from` and LAST the end of the body; its
/// length (0 for "*") goes to `length`.
bool ContinuesFrom(const std::string& contentRange, int64_t from, int64_t& length) {
    long long first = -1, last = -1;
    char rest[32] = {};
    if (std::sscanf(contentRange.c_str(), "bytes %lld-%lld/%31s", &first, &last, rest) != 3) {
        return false;
    }
    if (first != from || last < first) return false;
    if (std::strcmp(rest, "*") == 0) {
        length = 0;
        return true;
    }
    char* end = nullptr;
    length = std::strtoll(rest, &end, 10);
    return end != rest && *end == '\0' && last == length - 1;
}

/// The worker's side of one attempt while libcurl runs it.
struct Receiver {
    CURL* easy = nullptr;
    Body* body = nullptr;
    WebTransfer* transfer = nullptr;
    std::function<void()> postProgress;
    /// The kept bytes this attempt asked the rest after, 0 for the whole body.
    int64_t resumeFrom = 0;
    // Of the answer being received.
    std::string statusText;
    std::string etag;
    std::string lastModified;
    std::string contentRange;
    std::optional<std::string> retryAfter;
    bool via = false;    // a proxy passed the answer on
    std::string server;  // the Server header
    Answer answer = Answer::None;
    std::string unusableWhy;  // of a 206 Unusable though it fits the range: the version it names
    Validator validator;    // what the answer's head offers to resume with
    int64_t total = 0;      // the whole body's length by the answer's head, 0 when unknown
    bool started = false;   // the answer's body has begun
    bool refusedBody = false;  // an answer whose body is not wanted
    bool headEnded = false;    // the last answer's head came to its blank line
    int writeError = 0;
    std::chrono::steady_clock::time_point nextProgress{};
    int64_t reported = 0;  // the body's bytes when the last report was posted

    /// The one place where an answer decides what stays of the body received so far: the
    /// first `kept` bytes of the file, all of them for an answer that continues it, none for
    /// a whole new body. The bytes kept are exactly those written through OnBody before, so
    /// whatever OnBody accumulates over them stays valid when `kept` is not 0 and starts over
    /// when it is.
    void KeepPrefix(int64_t kept) {
        // The file holds what was received. Cut it only when it must be: ext4 flushes a file
        // cut to nothing when it is closed, which made every 1 GiB transfer about 40% slower.
        if (transfer->received != kept) writeError = body->file->Truncate(kept);
        // The digest drops what it was fed along with the bytes.
        if (kept == 0 && transfer->received != 0) body->digest->HexDigest();
        transfer->received = kept;
    }

    /// The answer's body begins (its first bytes, or the end of an empty one): only now is it
    /// sure that the head was the final answer's and not a proxy's or an authentication round's.
    void BeginBody() {
        started = true;
        if (answer == Answer::Continued) {
            KeepPrefix(resumeFrom);
        } else {
            KeepPrefix(0);
            body->validator = validator;
            body->statusText = statusText;
            body->etag = etag;
            body->lastModified = lastModified;
        }
        transfer->total = total;
    }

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

    /// At the end of an answer's head: what its body would be to the file.
    void Decide() {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        int64_t length = 0;
        unusableWhy.clear();
        if (code == 200) {
            answer = Answer::Whole;
            validator = Validator::Of(etag, lastModified);
            curl_off_t size = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
            total = size > 0 ? static_cast<int64_t>(size) : 0;
        } else if (resumeFrom > 0 && code == 206 &&
                   ContinuesFrom(contentRange, resumeFrom, length)) {
            unusableWhy = body->validator.Mismatch(etag, lastModified);
            answer = unusableWhy.empty() ? Answer::Continued : Answer::Unusable;
            total = length > 0 ? length : transfer->total.load();
        } else if (resumeFrom > 0 && (code == 206 || code == 416)) {
            answer = Answer::Unusable;
        } else {
            answer = Answer::None;
        }
    }

    static size_t OnHeader(char* data, size_t, size_t size, void* self) {
        auto& receiver = *static_cast<Receiver*>(self);
        const std::string_view line(data, size);
        // Each answer of the transfer (proxy, authentication rounds) brings its own head.
        if (line.starts_with("HTTP/")) {
            receiver.statusText = ReasonPhrase(line);
            receiver.etag.clear();
            receiver.lastModified.clear();
            receiver.contentRange.clear();
            receiver.retryAfter.reset();
            receiver.via = false;
            receiver.server.clear();
            receiver.headEnded = false;
        } else if (line.empty() || line.front() == '\r' || line.front() == '\n') {
            // The blank line, as libcurl takes it: any line that starts with CR or LF ends a head.
            receiver.headEnded = true;
            receiver.Decide();
        } else if (HeaderIs(line, "etag")) {
            receiver.etag = HeaderValue(line);
        } else if (HeaderIs(line, "last-modified")) {
            receiver.lastModified = HeaderValue(line);
        } else if (HeaderIs(line, "content-range")) {
            receiver.contentRange = HeaderValue(line);
        } else if (HeaderIs(line, "retry-after")) {
            receiver.retryAfter = HeaderValue(line);
        } else if (HeaderIs(line, "via")) {
            receiver.via = true;
        } else if (HeaderIs(line, "server")) {
            receiver.server = HeaderValue(line);
        }
        return size;
    }

    static size_t OnBody(char* data, size_t, size_t size, void* self) {
        auto& receiver = *static_cast<Receiver*>(self);
        if (receiver.answer != Answer::Whole && receiver.answer != Answer::Continued) {
            receiver.refusedBody = true;
            return 0;
        }
        if (!receiver.started) receiver.BeginBody();
        if (receiver.writeError == 0) {
            receiver.writeError = receiver.body->file->Write({data, size});
        }
        if (receiver.writeError != 0) return 0;
        receiver.body->digest->Update({data, size});
        receiver.body->anyByte = true;
        receiver.transfer->received += static_cast<int64_t>(size);
        receiver.ReportProgress(false);
        return size;
    }
};

/// An error answer that a proxy made itself (tinyproxy's "500 Unable to connect" for a host it
/// cannot resolve, its 401): no Via, which a proxy adds to what it passes on (when it is set
/// to), and the proxy program named as its Server. Anything else is taken for the server's,
/// so that a server's own failure is never put on the proxy. Not for a tunnel's answers.
bool ProxyPage(const Receiver& receiver) {
    if (receiver.via) return false;
    const std::string product = Text::LowerAscii(receiver.server.substr(0, receiver.server.find_first_of("/ ")));
    return product == "tinyproxy" || product == "squid";
}

template <typename T>
void Set(CURL* easy, CURLoption option, T value) {
    curl_easy_setopt(easy, option, value);
}

void Configure(CURL* easy, const Request& request, Receiver& receiver, char* errorText) {
    Set(easy, CURLOPT_URL, request.url.c_str());
    Set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(easy, CURLOPT_NOSIGNAL, 1L);
    Set(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    Set(easy, CURLOPT_ERRORBUFFER, errorText);
    // libcurl counts authentication rounds against the redirection limit: set it only when
    // redirections are followed at all.
    if (request.maximumRedirects > 0) {
        Set(easy, CURLOPT_FOLLOWLOCATION, 1L);
        Set(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.maximumRedirects));
    }
    Set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
    Set(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.limits.lowSpeed));
    Set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall.count()));
    Set(easy, CURLOPT_TIMEOUT, static_cast<long>(request.timeout));
    Set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    Set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.limits.caFile.empty()) Set(easy, CURLOPT_CAINFO, request.limits.caFile.c_str());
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
}

/// What failed, as specific as libcurl can say it, with the system's reason for a failed
/// socket call ("... Couldn't connect to server (Connection refused)"). libcurl's texts name
/// hosts, ports and certificate files, never the URL's user or password.
std::string FailureText(CURL* easy, CURLcode result, const char* errorText) {
    std::string text = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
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

/// How one attempt ended, and whether another one may do better.
struct Attempt {
    Outcome outcome;
    bool transient = false;
    std::string cause;
    std::optional<std::string> retryAfter;
};

Attempt Final(Outcome outcome) { return {std::move(outcome), false, {}, {}}; }

using CurlHeaders = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

/// Runs one attempt of a transfer to its end; returns nothing when it was aborted.
std::optional<Attempt> RunAttempt(const Request& request, Body& body, WebTransfer& transfer,
                                  const std::function<void()>& postProgress) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return Final(Failure(WebClient::kErrorInternal, "out of memory"));

    Receiver receiver;
    receiver.easy = easy.get();
    receiver.body = &body;
    receiver.transfer = &transfer;
    receiver.postProgress = postProgress;
    char errorText[CURL_ERROR_SIZE] = {};
    Configure(easy.get(), request, receiver, errorText);

    CurlHeaders headers(nullptr, curl_slist_free_all);
    const auto Add = [&headers](const std::string& header) {
        // The list's head comes back, or null with the list left as it was.
        if (curl_slist* list = curl_slist_append(headers.get(), header.c_str())) {
            (void)headers.release();
            headers.reset(list);
        }
    };
    // The rest of a body cut off, unless the file changed meanwhile (then If-Range gets a 200).
    // A condition is for a whole body only: the rest is of the version that began it.
    const int64_t kept = transfer.received;
    const std::string range = std::to_string(kept) + "-";
    if (kept > 0 && !body.validator.value.empty()) {
        receiver.resumeFrom = kept;
        Add("If-Range: " + body.validator.value);
        Set(easy.get(), CURLOPT_RANGE, range.c_str());
    } else {
        if (!request.ifNoneMatch.empty()) Add("If-None-Match: " + request.ifNoneMatch);
        if (!request.ifModifiedSince.empty()) Add("If-Modified-Since: " + request.ifModifiedSince);
    }
    if (headers) Set(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    if (curl_multi_add_handle(transfer.multi, easy.get()) != CURLM_OK) {
        return Final(Failure(WebClient::kErrorInternal, "cannot start the transfer"));
    }
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{transfer.multi, easy.get()};

    int running = 1;
    while (!transfer.abort) {
        if (curl_multi_perform(transfer.multi, &running) != CURLM_OK) {
            return Final(Failure(WebClient::kErrorInternal, "the transfer failed"));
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

    if (receiver.writeError != 0) {
        return Final(Failure(WebClient::kErrorInternal,
                             FileError("cannot write", request.localFile, receiver.writeError)));
    }
    if (receiver.answer == Answer::Unusable) {
        // Whatever was kept cannot be completed: the next attempt asks for the whole body.
        receiver.KeepPrefix(0);
        body.validator = {};
        Attempt attempt =
            Final(Failure(WebClient::kErrorConnectionAborted,
                          "the answer to a resumed request does not continue the body"));
        attempt.transient = true;
        attempt.cause = std::to_string(code) + " " + receiver.statusText + " to a resumed request";
        if (!receiver.unusableWhy.empty()) attempt.cause += ": " + receiver.unusableWhy;
        return attempt;
    }

    if (result == CURLE_OK && !receiver.headEnded) {
        // libcurl takes a connection closed inside the head for an answer; it is none.
        Attempt attempt = Final(Failure(WebClient::kErrorConnectionAborted, "the answer ended inside its head"));
        attempt.transient = true;
        attempt.cause = attempt.outcome.errorDescription;
        return attempt;
    }

    Outcome outcome;
    outcome.statusText = receiver.statusText;
    if (result == CURLE_OK || receiver.refusedBody) {
        outcome.statusCode = static_cast<int32_t>(code);
        const bool complete =
            receiver.answer == Answer::Whole || receiver.answer == Answer::Continued;
        if (result == CURLE_OK && complete) {
            if (!receiver.started) receiver.BeginBody();
            const int error = receiver.writeError != 0 ? receiver.writeError : body.file->Commit();
            if (error != 0) {
                return Final(Failure(WebClient::kErrorInternal,
                                     FileError("cannot write", request.localFile, error)));
            }
            outcome.statusCode = 200;
            outcome.statusText = body.statusText;
            outcome.bodySha256 = body.digest->HexDigest();
            outcome.etag = body.etag;
            outcome.lastModified = body.lastModified;
        }
        outcome.fromProxy = !request.proxy.empty() &&
                            (outcome.statusCode == 407 ||
                             (connectCode == 0 && outcome.statusCode >= 400 && ProxyPage(receiver)));
    } else if (connectCode >= 300) {
        // A proxy that refused the tunnel answered; its status is the transfer's.
        outcome.statusCode = static_cast<int32_t>(connectCode);
        outcome.fromProxy = true;
    }
    if (outcome.statusCode != 0) {
        Attempt attempt = Final(outcome);
        attempt.transient = TransferRetry::TransientStatus(outcome.statusCode);
        attempt.cause = std::to_string(outcome.statusCode) + " " + outcome.statusText;
        attempt.retryAfter = receiver.retryAfter;
        return attempt;
    }

    const int32_t number = ErrorNumber(result, requestSize > 0);
    std::string description = FailureText(easy.get(), result, errorText);
    if (number == WebClient::kErrorInvalidCertificate) description = "certificate not accepted: " + description;
    Attempt attempt = Final(Failure(number, description));
    attempt.cause = description;
    switch (number) {
        case WebClient::kErrorConnectionAborted:
        case WebClient::kErrorConnectionReset:
        case WebClient::kErrorTimeout:
            attempt.transient = true;
            break;
        case WebClient::kErrorCannotConnect:
            // Refused from the start is a wrong address or a server that is not there; refused
            // once some of the body came is a server restarting.
            attempt.transient = body.anyByte;
            break;
        default:
            break;
    }
    return attempt;
}

/// Lets `wait` pass unless the transfer is stopped first; false when it was.
bool Pause(WebTransfer& transfer, std::chrono::milliseconds wait) {
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!transfer.abort) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // With no transfer attached the multi handle only waits, and Stop wakes it.
        const int slice = static_cast<int>(std::min<int64_t>(left.count(), 1000));
        curl_multi_poll(transfer.multi, nullptr, 0, slice, nullptr);
    }
    return false;
}

using RetryPoster = std::function<void(int32_t retry, int32_t retries,
                                       std::chrono::milliseconds wait, const std::string& cause)>;

/// Runs one transfer, with its retries, to its end; returns nothing when it was aborted.
std::optional<Outcome> RunTransfer(const Request& request, WebTransfer& transfer,
                                   const std::function<void()>& postProgress,
                                   const RetryPoster& postRetry) {
    if (transfer.multi == nullptr) return Failure(WebClient::kErrorInternal, "out of memory");
    // Whatever the target held before is not the answer to this request.
    ::unlink(request.localFile.c_str());
    AtomicFile file(request.localFile, 0666, AtomicFile::Durability::Unsynced);
    if (!file) {
        return Failure(WebClient::kErrorInternal,
                       FileError("cannot create", request.localFile, file.Error()));
    }
    std::optional<ParallelSha256> digest;
    try {
        digest.emplace();
    } catch (const std::exception& error) {
        return Failure(WebClient::kErrorInternal, error.what());
    }
    Body body;
    body.file = &file;
    body.digest = &*digest;
    const TransferRetry& policy = request.limits.retry;
    for (int32_t retry = 1;; ++retry) {
        std::optional<Attempt> attempt = RunAttempt(request, body, transfer, postProgress);
        if (!attempt) return std::nullopt;
        if (!attempt->transient || retry > policy.retries) return std::move(attempt->outcome);
        const TransferRetry::Wait wait =
            policy.WaitBefore(retry, attempt->retryAfter, std::chrono::system_clock::now());
        postRetry(retry, policy.retries, wait.duration,
                  wait.warning.empty() ? attempt->cause : attempt->cause + "; " + wait.warning);
        if (!Pause(transfer, wait.duration)) return std::nullopt;
    }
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
bool WebClient::StatusFromProxy() const { return shared_->statusFromProxy; }
std::string WebClient::ETag() const { return shared_->etag; }
std::string WebClient::LastModified() const { return shared_->lastModified; }

void WebClient::Condition(const std::string& etag, const std::string& lastModified) {
    ifNoneMatch_ = etag;
    ifModifiedSince_ = lastModified;
}

void WebClient::OnError(ErrorHandler handler) { shared_->onError = std::move(handler); }
void WebClient::OnProgress(ProgressHandler handler) { shared_->onProgress = std::move(handler); }
void WebClient::OnState(StateHandler handler) { shared_->onState = std::move(handler); }
void WebClient::OnRetry(RetryHandler handler) { shared_->onRetry = std::move(handler); }

void WebClient::StopWorker() {
    if (transfer_) transfer_->Stop();
    if (worker_.joinable()) worker_.join();
    transfer_.reset();
}

void WebClient::Abort() {
    shared_->current = 0;
    shared_->state = kStateIdle;
    shared_->bodySha256.clear();
    shared_->etag.clear();
    shared_->lastModified.clear();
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
    shared_->etag.clear();
    shared_->lastModified.clear();
    shared_->statusFromProxy = false;

    Request request{url_,        localFile, user,           password,          proxy_,
                    proxyUsername_, proxyPassword_, limits_, timeout_, maximumRedirects_,
                    std::exchange(ifNoneMatch_, {}), std::exchange(ifModifiedSince_, {})};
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
    auto postRetry = [&loop, shared, id](int32_t retry, int32_t retries,
                                         std::chrono::milliseconds wait, const std::string& cause) {
        loop.Post([shared, id, retry, retries, wait, cause] {
            if (shared->current != id) return;
            if (RetryHandler handler = shared->onRetry) handler(retry, retries, wait, cause);
        });
    };
    auto postEnd = [&loop, shared, id](Outcome outcome) {
        loop.Post([shared, id, outcome = std::move(outcome)] {
            if (shared->current != id) return;
            shared->state = kStateIdle;
            shared->statusCode = outcome.statusCode;
            shared->statusText = outcome.statusText;
            shared->bodySha256 = outcome.bodySha256;
            shared->etag = outcome.etag;
            shared->lastModified = outcome.lastModified;
            shared->statusFromProxy = outcome.fromProxy;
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
        worker_ = std::thread([request = std::move(request), transfer, postProgress, postRetry,
                               postEnd] {
            std::optional<Outcome> outcome =
                RunTransfer(request, *transfer, postProgress, postRetry);
            if (outcome) postEnd(std::move(*outcome));
        });
    } catch (const std::system_error& error) {
        postEnd(Failure(kErrorInternal, error.what()));
    }
}

}  // namespace platform
