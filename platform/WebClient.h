#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class MessageLoop;
/// One running transfer as its worker and the loop thread share it (WebClient.cpp).
struct WebTransfer;

/// The HTTP client's own time limits: a connection attempt gives up after `connect` (12029), a
/// transfer that receives nothing for `stall` ends (12002).
struct WebClientLimits {
    std::chrono::milliseconds connect{30000};
    std::chrono::seconds stall{120};
};

/// Stands for the outside vendor's HTTP client control: one background GET at a time that
/// streams the response body into a local file and reports through three events. Every member
/// is called on the thread of the message loop that was current when the client was created,
/// and every event is delivered there, through MessageLoop::Post, between other messages.
/// That loop must outlive the client.
///
/// Failures never throw: a transfer that gets no complete response raises Error (Windows
/// Internet error numbers, below) followed by State; one that gets a response with any status
/// raises State. Only a 200 answer leaves a file under the target name.
class WebClient {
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

    using Limits = WebClientLimits;

    using ErrorHandler = std::function<void(int32_t number, const std::string& description)>;
    /// Byte counts of the body so far and in all (0 when the server did not say).
    using ProgressHandler = std::function<void(int64_t received, int64_t total)>;
    using StateHandler = std::function<void()>;

    /// Throws std::logic_error when no message loop is current on the calling thread.
    explicit WebClient(Limits limits = {});
    /// Stops a running transfer and waits for its worker; no event is raised afterwards.
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    /// Time limit of a whole transfer in seconds; 0 (the default) sets none.
    int32_t Timeout() const;
    void Timeout(int32_t Nuovo_Timeout);
    /// Redirections followed within one transfer; 0 (the default) reports a redirection as the
    /// transfer's response.
    int32_t MaximumRedirects() const;
    void MaximumRedirects(int32_t Nuovo_MaximumRedirects);

    /// "host:port" of the HTTP proxy, or empty for a direct connection (proxy variables of the
    /// environment are never used).
    std::string Proxy() const;
    void Proxy(const std::string& Nuovo_Proxy);
    std::string ProxyUsername() const;
    void ProxyUsername(const std::string& Nuovo_ProxyUsername);
    void ProxyPassword(const std::string& Nuovo_ProxyPassword);

    /// URL of the next transfer, used as given: build it with FileUrl. Only http and https.
    std::string Url() const;
    void Url(const std::string& Nuovo_Url);

    /// kStateIdle, kStateRequesting or kStateReceiving, as of the last event delivered.
    int32_t State() const;
    /// Status code and reason phrase of the last response; 0 and empty when the last transfer
    /// got none. The reason phrase is empty for HTTP/2.
    int32_t StatusCode() const;
    std::string StatusText() const;

    /// Starts a GET of Url(). The body goes to a sibling temporary file that becomes
    /// `localFile` only when the status is 200; any other end leaves no file under that name.
    /// An empty user sends no server credentials. A transfer still running is aborted first.
    void Get(const std::string& localFile, const std::string& user, const std::string& password);
    /// Stops the running transfer at once; none of its events is raised afterwards and the
    /// state is kStateIdle.
    void Abort();

    void OnError(ErrorHandler handler);
    void OnProgress(ProgressHandler handler);
    void OnState(StateHandler handler);

    /// `baseUrl` + "/" + `fileName` percent-encoded as one path segment, so that a name with
    /// blanks, "/", "?" or "#" names exactly that file.
    static std::string FileUrl(const std::string& baseUrl, const std::string& fileName);

private:
    struct Shared;

    void StopWorker();

    MessageLoop& loop_;
    Limits limits_;
    int32_t timeout_ = 0;
    int32_t maximumRedirects_ = 0;
    std::string proxy_;
    std::string proxyUsername_;
    std::string proxyPassword_;
    std::string url_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<WebTransfer> transfer_;
    std::thread worker_;
};

}  // namespace platform
