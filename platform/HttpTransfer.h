#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

/// Stands for the outside vendor's HTTP client control as the engine sees it: one background
/// GET at a time that streams the response body into a local file and reports through three
/// events, each delivered on the thread of the message loop the transfer was made for, between
/// other messages. WebClient is the real one; the tests script one.
///
/// Failures never throw: a transfer that gets no complete response raises Error (Windows
/// Internet error numbers, below) followed by State; one that gets a response with any status
/// raises State. Only a 200 answer leaves a file under the target name.
class HttpTransfer {
public:
    /// State while no transfer runs, and after one ended.
    static constexpr int32_t kStateIdle = 0;
    /// State from Get until the response body starts to arrive.
    static constexpr int32_t kStateRequesting = 1;
    /// State while the response body arrives.
    static constexpr int32_t kStateReceiving = 9;

    /// Error numbers of the Windows Internet functions.
    static constexpr int32_t kErrorInternal = 12004;
    static constexpr int32_t kErrorTimeout = 12002;
    static constexpr int32_t kErrorNameNotResolved = 12007;
    static constexpr int32_t kErrorCannotConnect = 12029;
    static constexpr int32_t kErrorConnectionAborted = 12030;
    static constexpr int32_t kErrorConnectionReset = 12031;
    static constexpr int32_t kErrorSecureChannel = 12157;
    static constexpr int32_t kErrorInvalidCertificate = 12045;

    using ErrorHandler = std::function<void(int32_t number, const std::string& description)>;
    /// Byte counts of the body so far and in all (0 when the server did not say).
    using ProgressHandler = std::function<void(int64_t received, int64_t total)>;
    using StateHandler = std::function<void()>;
    /// A transient failure that is tried again: retry `retry` of `retries` follows after
    /// `wait`; `cause` says what failed (and what of the server's Retry-After was not used).
    using RetryHandler = std::function<void(int32_t retry, int32_t retries,
                                            std::chrono::milliseconds wait, const std::string& cause)>;

    virtual ~HttpTransfer() = default;

    /// Time limit of a whole transfer in seconds; 0 (the default) sets none.
    virtual int32_t Timeout() const = 0;
    virtual void Timeout(int32_t Nuovo_Timeout) = 0;
    /// Redirections followed within one transfer; 0 (the default) reports a redirection as the
    /// transfer's response.
    virtual int32_t MaximumRedirects() const = 0;
    virtual void MaximumRedirects(int32_t Nuovo_MaximumRedirects) = 0;

    /// "host:port" of the HTTP proxy, or empty for a direct connection.
    virtual std::string Proxy() const = 0;
    virtual void Proxy(const std::string& Nuovo_Proxy) = 0;
    virtual std::string ProxyUsername() const = 0;
    virtual void ProxyUsername(const std::string& Nuovo_ProxyUsername) = 0;
    virtual void ProxyPassword(const std::string& Nuovo_ProxyPassword) = 0;

    /// URL of the next transfer, used as given: build it with FileUrl.
    virtual std::string Url() const = 0;
    virtual void Url(const std::string& Nuovo_Url) = 0;

    /// kStateIdle, kStateRequesting or kStateReceiving, as of the last event delivered.
    virtual int32_t State() const = 0;
    /// Status code and reason phrase of the last response; 0 and empty when the last transfer
    /// got none.
    virtual int32_t StatusCode() const = 0;
    virtual std::string StatusText() const = 0;
    /// SHA-256 of the body that the last transfer wrote under its target name, as 64
    /// lowercase hexadecimal digits, computed while the body arrived; empty when the last
    /// transfer left no file (any status but 200, a failure, an abort) or none has run.
    virtual std::string BodySha256() const = 0;
    /// True when the last response is the proxy's own answer (its 407, its refusal of a tunnel,
    /// a page it made itself for a server it could not reach) rather than the server's passed
    /// on; false without a proxy.
    virtual bool StatusFromProxy() const = 0;
    /// The ETag and Last-Modified of the answer whose body the last transfer wrote; empty
    /// where it had none, and when the last transfer left no file.
    virtual std::string ETag() const = 0;
    virtual std::string LastModified() const = 0;

    /// Makes the next Get conditional: If-None-Match `etag` and If-Modified-Since
    /// `lastModified`, each where not empty. A server that still has that version answers 304,
    /// which leaves no file. Get uses the condition up.
    virtual void Condition(const std::string& etag, const std::string& lastModified) = 0;

    /// Starts a GET of Url() into `localFile`; an empty user sends no server credentials. A
    /// transfer still running is aborted first.
    virtual void Get(const std::string& localFile, const std::string& user, const std::string& password) = 0;
    /// Stops the running transfer at once; none of its events is raised afterwards and the
    /// state is kStateIdle.
    virtual void Abort() = 0;

    virtual void OnError(ErrorHandler handler) = 0;
    virtual void OnProgress(ProgressHandler handler) = 0;
    virtual void OnState(StateHandler handler) = 0;
    /// Raised on the loop between the attempts of one transfer, never after its end.
    virtual void OnRetry(RetryHandler handler) = 0;

    /// `baseUrl` + "/" + `fileName` percent-encoded as one path segment, so that a name with
    /// blanks, "/", "?" or "#" names exactly that file.
    static std::string FileUrl(const std::string& baseUrl, const std::string& fileName);
};

}  // namespace platform
