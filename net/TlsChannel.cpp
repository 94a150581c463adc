#include "net/TlsChannel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include "net/Errors.h"
#include "net/SocketStack.h"

namespace {

// Sessions beyond these are of no use: each data connection takes the newest.
constexpr size_t kKeptSessions = 8;

int NewSession(SSL* ssl, SSL_SESSION* session)
{
    auto* context = static_cast<TNetTLSContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), 0));
    if (!context || !SSL_SESSION_is_resumable(session))
        return 0;
    context->AddSession(session);
    return 1; // the context holds the reference now
}

// The library's queued reasons, oldest first, as one line; the queue is emptied.
std::string LibraryReasons()
{
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(code);
        if (!text.empty())
            text += "; ";
        text += reason ? reason : "error " + std::to_string(code);
    }
    return text;
}

class TDeadline {
public:
    explicit TDeadline(int timeoutMs) : limited_(timeoutMs >= 0), end_(Now() + std::chrono::milliseconds(timeoutMs)) { }
    int Left() const
    {
        if (!limited_)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Now()).count();
        return static_cast<int>(std::max<int64_t>(0, left));
    }

private:
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    bool limited_;
    std::chrono::steady_clock::time_point end_;
};

// Negative limits (kNetInfinite too) wait without end; 0 does not wait.
int Limit(int timeoutMs) { return timeoutMs < 0 ? -1 : timeoutMs; }

} // namespace

// ------------------------------------------------------------- TNetTLSContext

TNetTLSContext::TNetTLSContext(const std::string& caFile)
{
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_)
        throw ENetTLSError(LibraryReasons());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                      : SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
    if (loaded != 1) {
        const std::string why = LibraryReasons();
        SSL_CTX_free(ctx_);
        throw ENetTLSError("cannot load the certificate authorities" +
                           (caFile.empty() ? std::string() : " of \"" + caFile + "\"") + ": " + why);
    }
    SSL_CTX_set_ex_data(ctx_, 0, this);
    // The client cache only calls back; the sessions are kept here.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx_, NewSession);
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TNetTLSContext::~TNetTLSContext()
{
    for (const auto& kept : sessions_)
        SSL_SESSION_free(kept.session);
    SSL_CTX_free(ctx_);
}

void TNetTLSContext::AddSession(SSL_SESSION* session)
{
    if (sessions_.size() == kKeptSessions) {
        SSL_SESSION_free(sessions_.front().session);
        sessions_.erase(sessions_.begin());
    }
    sessions_.push_back({session, false});
}

SSL_SESSION* TNetTLSContext::SessionToResume()
{
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
        if (!it->offered) {
            it->offered = true;
            return it->session;
        }
    return sessions_.empty() ? nullptr : sessions_.back().session;
}

// ------------------------------------------------------------- TNetTLSChannel

TNetTLSChannel::TNetTLSChannel(TNetTLSContext& context, int fd, const std::string& host) : context_(context), fd_(fd)
{
    ssl_ = SSL_new(context.Handle());
    if (!ssl_)
        throw ENetTLSError(LibraryReasons());
    savedFlags_ = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, savedFlags_ | O_NONBLOCK);
    const bool numeric = TNetStackBSDBase::IsIPv4Address(host) || TNetStackBSDBase::IsIPv6Address(host);
    bool named = false;
    if (numeric) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1;
    } else {
        named = SSL_set1_host(ssl_, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1;
    }
    if (!named || SSL_set_fd(ssl_, fd) != 1) {
        SSL_free(ssl_);
        fcntl(fd, F_SETFL, savedFlags_);
        throw ENetTLSError("cannot name the host \"" + host + "\" for the certificate check");
    }
}

TNetTLSChannel::~TNetTLSChannel()
{
    SSL_free(ssl_);
    fcntl(fd_, F_SETFL, savedFlags_);
}

bool TNetTLSChannel::WaitFor(int sslError, int timeoutMs) const
{
    pollfd p{fd_, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        if (r >= 0)
            return r > 0;
        if (errno != EINTR)
            return false;
    }
}

void TNetTLSChannel::Handshake(bool resume, int timeoutMs)
{
    if (resume)
        if (SSL_SESSION* session = context_.SessionToResume())
            SSL_set_session(ssl_, session);
    const TDeadline deadline(Limit(timeoutMs));
    ERR_clear_error();
    for (;;) {
        const int r = SSL_connect(ssl_);
        if (r == 1)
            return;
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(error, deadline.Left()))
                throw ENetReadTimeout();
            continue;
        }
        const long verify = SSL_get_verify_result(ssl_);
        std::string why = LibraryReasons();
        if (verify != X509_V_OK)
            why = std::string("certificate ") + X509_verify_cert_error_string(verify) + " (" + why + ")";
        else if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN || why.empty())
            why = why.empty() ? "the server closed the connection" : why;
        throw ENetTLSHandshakeFailed(why);
    }
}

bool TNetTLSChannel::Pending() const { return SSL_pending(ssl_) > 0; }

int TNetTLSChannel::Read(std::span<uint8_t> bytes, int timeoutMs)
{
    const TDeadline deadline(Limit(timeoutMs));
    ERR_clear_error();
    for (;;) {
        size_t got = 0;
        const int r = SSL_read_ex(ssl_, bytes.data(), bytes.size(), &got);
        if (r == 1)
            return static_cast<int>(got);
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(error, deadline.Left()))
                return -1;
            continue;
        }
        if (error == SSL_ERROR_SYSCALL && errno == 0)
            return 0;
        const std::string why = LibraryReasons();
        // A cut without close_notify may have lost data: never a clean end.
        throw ENetTLSError(why.empty() ? "the connection broke" : why);
    }
}

void TNetTLSChannel::Write(std::span<const uint8_t> bytes, int timeoutMs)
{
    ERR_clear_error();
    size_t done = 0;
    while (done < bytes.size()) {
        size_t sent = 0;
        const int r = SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &sent);
        if (r == 1) {
            done += sent;
            continue;
        }
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // Limits a stall, not the whole write: any progress starts it anew.
            if (!WaitFor(error, Limit(timeoutMs)))
                throw ENetWriteTimeout();
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN)
            throw ENetConnClosedGracefully();
        const std::string why = LibraryReasons();
        throw ENetTLSError(why.empty() ? "the connection broke while sending" : why);
    }
}

void TNetTLSChannel::SendClose(int timeoutMs)
{
    const TDeadline deadline(Limit(timeoutMs));
    ERR_clear_error();
    for (;;) {
        const int r = SSL_shutdown(ssl_);
        if (r >= 0)
            return; // sent; the peer's own close_notify is not awaited here
        const int error = SSL_get_error(ssl_, r);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
            const std::string why = LibraryReasons();
            throw ENetTLSError(why.empty() ? "the connection broke while closing" : why);
        }
        if (!WaitFor(error, deadline.Left()))
            throw ENetWriteTimeout();
    }
}

bool TNetTLSChannel::Resumed() const { return SSL_session_reused(ssl_) == 1; }

std::string TNetTLSChannel::Description() const
{
    return std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
}
