/*
 * Implements the client TLS context and channel over OpenSSL. The context makes a client SSL_CTX
 * that checks the peer at TLS 1.2 or later. It keeps the sessions the library's new-session
 * callback hands it in its own list of at most eight, dropping the oldest first. A channel makes
 * one SSL per connected socket, puts the socket into non-blocking mode, sets the host check and
 * SNI, and attaches a socket BIO that sends with MSG_NOSIGNAL; its destructor restores the
 * socket's saved flags. Handshake, Read, Write and SendClose each loop on the library call,
 * polling the socket in the direction the library asks for until their limit runs out.
 */
#include "net/TlsChannel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "net/Errors.h"
#include "net/SocketStack.h"

namespace {

// Sessions beyond these are of no use: each data connection takes the newest.
constexpr size_t kKeptSessions = 8;

int NewSession(SSL* ssl, SSL_SESSION* session)
{
    // Index 0 holds the context, stored by its constructor; returning 0 leaves the session with
    // the library, which then frees it.
    auto* context = static_cast<TNetTLSContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), 0));
    if (!context || !SSL_SESSION_is_resumable(session))
        return 0;
    context->AddSession(session);
    return 1; // the context holds the reference now
}

// Socket I/O for the TLS library that never raises SIGPIPE: a peer that
// vanished mid-write is an error to report, not the end of the program.
int BioWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    // Setting the retry flag on EAGAIN or EINTR makes SSL_get_error report WANT_WRITE, so the
    // callers poll and retry instead of failing with SSL_ERROR_SYSCALL.
    const ssize_t r = send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(r);
}

int BioRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    // A return of 0 is the peer's end of stream and goes back to the library unchanged.
    const ssize_t r = recv(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(size), 0);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(r);
}

int BioPuts(BIO* bio, const char* text) { return BioWrite(bio, text, static_cast<int>(std::strlen(text))); }

// A socket BIO whose reads and writes are ours; its other controls are the
// library's own socket BIO's (fd, close flag, flush).
BIO_METHOD* NoSignalSocketMethod()
{
    // Built once, on first use; control, create and destroy come from the stock socket BIO so that
    // BIO_set_fd and BIO_get_fd act on this one too.
    static BIO_METHOD* const method = [] {
        const BIO_METHOD* socketMethod = BIO_s_socket();
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "vorn socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_puts(m, BioPuts);
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socketMethod));
        BIO_meth_set_create(m, BIO_meth_get_create(socketMethod));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(socketMethod));
        return m;
    }();
    return method;
}

// The library's queued reasons, oldest first, as one line; the queue is emptied.
std::string LibraryReasons()
{
    std::string text;
    // ERR_get_error returns 0 once the queue is empty; a code with no reason text is shown by its
    // number.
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
    // A negative limit means no deadline; end_ is still computed but Left never reads it.
    explicit TDeadline(int timeoutMs) : limited_(timeoutMs >= 0), end_(Now() + std::chrono::milliseconds(timeoutMs)) { }
    int Left() const
    {
        if (!limited_)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Now()).count();
        // Clamped at 0 so an expired deadline makes poll return at once: with a 5000 ms limit and
        // 5200 ms gone, Left gives 0 and the wait fails.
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
    // An empty caFile loads the library's default certificate paths; otherwise only the named
    // file.
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                      : SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
    if (loaded != 1) {
        const std::string why = LibraryReasons();
        // The destructor does not run for a constructor that throws, so the context is freed here.
        SSL_CTX_free(ctx_);
        throw ENetTLSError("cannot load the certificate authorities" +
                           (caFile.empty() ? std::string() : " of \"" + caFile + "\"") + ": " + why);
    }
    // Makes this object reachable from NewSession; the deleted copy operations keep that pointer
    // valid for the context's life.
    SSL_CTX_set_ex_data(ctx_, 0, this);
    // The client cache only calls back; the sessions are kept here.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx_, NewSession);
    // Partial writes let SSL_write_ex return after part of the buffer, which Write adds up in
    // done.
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
    // At eight kept sessions the oldest is freed before the new one is appended, so the ninth
    // arrival frees the first.
    if (sessions_.size() == kKeptSessions) {
        SSL_SESSION_free(sessions_.front().session);
        sessions_.erase(sessions_.begin());
    }
    sessions_.push_back({session, false});
}

SSL_SESSION* TNetTLSContext::SessionToResume()
{
    // A session whose connection broke is spoiled and dropped here.
    std::erase_if(sessions_, [](const TKept& kept) {
        if (SSL_SESSION_is_resumable(kept.session))
            return false;
        SSL_SESSION_free(kept.session);
        return true;
    });
    // Searched newest first, so the latest ticket is offered before older ones.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
        if (!it->offered) {
            it->offered = true;
            return it->session;
        }
    // When every session was already offered, the newest is offered again.
    return sessions_.empty() ? nullptr : sessions_.back().session;
}

// ------------------------------------------------------------- TNetTLSChannel

TNetTLSChannel::TNetTLSChannel(TNetTLSContext& context, int fd, const std::string& host) : context_(context), fd_(fd)
{
    ssl_ = SSL_new(context.Handle());
    if (!ssl_)
        throw ENetTLSError(LibraryReasons());
    // The saved flags are restored by the destructor, and by the failure path below.
    savedFlags_ = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, savedFlags_ | O_NONBLOCK);
    // A numeric address goes only into the IP check; SNI is sent just for host names.
    const bool numeric = TNetStackBSDBase::IsIPv4Address(host) || TNetStackBSDBase::IsIPv6Address(host);
    bool named = false;
    if (numeric) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1;
    } else {
        named = SSL_set1_host(ssl_, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1;
    }
    BIO* bio = named ? BIO_new(NoSignalSocketMethod()) : nullptr;
    if (bio) {
        // BIO_NOCLOSE keeps SSL_free from closing the caller's socket.
        BIO_set_fd(bio, fd, BIO_NOCLOSE);
        // One BIO serves both directions; the SSL owns it from here and frees it with itself.
        SSL_set_bio(ssl_, bio, bio);
    }
    if (!bio) {
        // Undone by hand because a throwing constructor gets no destructor call.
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
    // WANT_WRITE waits for writability, every other error for input.
    pollfd p{fd_, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        // 0 means the limit ran out; an error or hang-up condition on the socket also counts as
        // ready, so the next library call reports it.
        if (r >= 0)
            return r > 0;
        // On EINTR the poll restarts with the whole timeoutMs again.
        if (errno != EINTR)
            return false;
    }
}

void TNetTLSChannel::Handshake(bool resume, int timeoutMs)
{
    // The session must be set before the first SSL_connect to be offered.
    if (resume)
        if (SSL_SESSION* session = context_.SessionToResume())
            SSL_set_session(ssl_, session);
    // One deadline spans every round trip of the handshake.
    const TDeadline deadline(Limit(timeoutMs));
    ERR_clear_error();
    for (;;) {
        const int r = SSL_connect(ssl_);
        if (r == 1)
            return;
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // Reported as a read timeout even when the library was waiting to write.
            if (!WaitFor(error, deadline.Left()))
                throw ENetReadTimeout();
            continue;
        }
        // A failed certificate check is named first, since it explains the failure better than the
        // queued reasons.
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
        // Success always carries at least one byte in got.
        const int r = SSL_read_ex(ssl_, bytes.data(), bytes.size(), &got);
        if (r == 1)
            return static_cast<int>(got);
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_ZERO_RETURN) {
            // Answered in kind and at once: a connection left without it
            // spoils its session for the next data connection.
            SSL_shutdown(ssl_);
            // Reasons left by the reply must not turn up in the next call's error text.
            ERR_clear_error();
            return 0;
        }
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // A timeout is no error here: -1 lets the caller decide what to do.
            if (!WaitFor(error, deadline.Left()))
                return -1;
            continue;
        }
        const std::string why = LibraryReasons();
        // A cut without close_notify may have lost data: never a clean end.
        throw ENetTLSError(why.empty() ? "the connection broke" : why);
    }
}

void TNetTLSChannel::Write(std::span<const uint8_t> bytes, int timeoutMs, TNetSendProgress& progress)
{
    ERR_clear_error();
    size_t done = 0;
    while (done < bytes.size()) {
        const auto start = std::chrono::steady_clock::now();
        size_t sent = 0;
        // Each wait below gets the full timeoutMs afresh, so the limit applies to each stall, not
        // to the whole buffer.
        const int r = SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &sent);
        if (r == 1) {
            done += sent;
            progress.Took(static_cast<int64_t>(sent), std::chrono::steady_clock::now() - start, timeoutMs);
            continue;
        }
        const int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(error, Limit(timeoutMs)))
                throw ENetWriteTimeout();
            // A wait that moved nothing is still reported, with 0 bytes and the time it took.
            progress.Took(0, std::chrono::steady_clock::now() - start, timeoutMs);
            continue;
        }
        // The peer's close_notify arrived while writing.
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
        // 0 means our close_notify went out and the peer's has not yet arrived; 1 means both are
        // done.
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
