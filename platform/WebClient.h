#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/HttpTransfer.h"
#include "platform/TransferRetry.h"

namespace platform {

class MessageLoop;
/// One running transfer as its worker and the loop thread share it (WebClient.cpp).
struct WebTransfer;

/// The HTTP client's own limits and trust: a connection attempt gives up after `connect`
/// (12029); a transfer that receives fewer than `lowSpeed` bytes a second for `stall` ends
/// (12002; the default 1 means "nothing at all"). The defaults make one attempt and trust the
/// system's certificate store.
struct WebClientLimits {
    std::chrono::milliseconds connect{30000};
    std::chrono::seconds stall{120};
    int64_t lowSpeed = 1;
    /// Further attempts after a transient failure and the waits between them (Get).
    TransferRetry retry;
    /// A PEM file of certificate authorities for https (a private one), or "".
    std::string caFile;
};

/// The HTTP transfer over libcurl: each transfer runs on a worker thread and its events are
/// posted to the loop given at creation (MessageLoop::Post). Every member is called on that
/// loop's thread.
class WebClient final : public HttpTransfer {
public:
    using Limits = WebClientLimits;

    /// Delivers its events on `loop`, which must outlive the client.
    explicit WebClient(MessageLoop& loop, Limits limits = {});
    /// Stops a running transfer and waits for its worker; no event is raised afterwards.
    ~WebClient() override;
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    int32_t Timeout() const override;
    void Timeout(int32_t Nuovo_Timeout) override;
    int32_t MaximumRedirects() const override;
    void MaximumRedirects(int32_t Nuovo_MaximumRedirects) override;

    /// Proxy variables of the environment are never used.
    std::string Proxy() const override;
    void Proxy(const std::string& Nuovo_Proxy) override;
    std::string ProxyUsername() const override;
    void ProxyUsername(const std::string& Nuovo_ProxyUsername) override;
    void ProxyPassword(const std::string& Nuovo_ProxyPassword) override;

    /// Only http and https.
    std::string Url() const override;
    void Url(const std::string& Nuovo_Url) override;

    /// The reason phrase is empty for HTTP/2.
    int32_t State() const override;
    int32_t StatusCode() const override;
    std::string StatusText() const override;
    std::string BodySha256() const override;
    /// A 407, a refused tunnel, or an error page that names a proxy program (tinyproxy, Squid)
    /// as its Server and carries no Via; any other answer is taken for the server's.
    bool StatusFromProxy() const override;
    std::string ETag() const override;
    std::string LastModified() const override;
    /// Sent on every attempt that asks for the whole body, never with a resumption's Range.
    void Condition(const std::string& etag, const std::string& lastModified) override;

    /// The body goes to a sibling temporary file that becomes `localFile` only when the status
    /// is 200; any other end leaves no file under that name.
    ///
    /// A transient failure (TransferRetry::TransientStatus, a connection cut or reset, a
    /// time-out, a refused connection once some of the body had come) is tried again up to
    /// Limits::retry.retries times, each announced by Retry before its wait; the transfer's
    /// Error or State comes only from its last attempt. A body cut off is resumed where it
    /// stopped (Range with If-Range on the first answer's strong ETag or Last-Modified) when
    /// the server answers 206 with the matching Content-Range and that same ETag or
    /// Last-Modified, and started over otherwise (the Retry cause of a 206 of another version
    /// names both); a body completed that way ends as the 200 that began it. Timeout bounds
    /// each attempt; Abort ends a wait at once.
    void Get(const std::string& localFile, const std::string& user, const std::string& password) override;
    void Abort() override;

    void OnError(ErrorHandler handler) override;
    void OnProgress(ProgressHandler handler) override;
    void OnState(StateHandler handler) override;
    void OnRetry(RetryHandler handler) override;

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
    std::string ifNoneMatch_;
    std::string ifModifiedSince_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<WebTransfer> transfer_;
    std::thread worker_;
};

}  // namespace platform
