// TLS over one connected socket for the FTP client (RFC 4217): the client
// context with its certificate store and its resumable sessions, and the
// channel that moves bytes through one TLS connection. The socket stays the
// caller's; the channel puts it into non-blocking mode so that every wait
// (handshake, read, write, close) ends within its own limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/SendProgress.h"

struct ssl_st;
struct ssl_session_st;
struct ssl_ctx_st;

// One client configuration shared by the control connection and its data
// connections. Sessions the server hands out (TLS 1.3 sends its tickets
// after the handshake) are kept here, newest last, so that each data
// connection resumes the control connection's session.
class TNetTLSContext {
public:
    // caFile empty: the system's certificate store.
    explicit TNetTLSContext(const std::string& caFile);
    ~TNetTLSContext();
    TNetTLSContext(const TNetTLSContext&) = delete;
    TNetTLSContext& operator=(const TNetTLSContext&) = delete;

    ssl_ctx_st* Handle() const { return ctx_; }
    // The newest session not yet offered (single-use tickets are spent by
    // one resumption), else the newest; null when none arrived.
    ssl_session_st* SessionToResume();
    void AddSession(ssl_session_st* session);

private:
    struct TKept {
        ssl_session_st* session;
        bool offered;
    };
    ssl_ctx_st* ctx_ = nullptr;
    std::vector<TKept> sessions_;
};

class TNetTLSChannel {
public:
    // Holds fd for TLS as a client; host is checked against the certificate
    // (a numeric address against its IP entries) and named in SNI.
    TNetTLSChannel(TNetTLSContext& context, int fd, const std::string& host);
    ~TNetTLSChannel();
    TNetTLSChannel(const TNetTLSChannel&) = delete;
    TNetTLSChannel& operator=(const TNetTLSChannel&) = delete;

    // The handshake, offering the context's newest session when resume is
    // set. Raises ENetTLSHandshakeFailed (naming the certificate check that
    // failed) or ENetReadTimeout.
    void Handshake(bool resume, int timeoutMs);
    // Bytes decrypted but not yet read: a poll of the socket cannot see them.
    bool Pending() const;
    // Up to bytes.size() bytes: the count, 0 at the peer's close, -1 when
    // nothing came within timeoutMs (-1: without limit).
    int Read(std::span<uint8_t> bytes, int timeoutMs);
    // Every byte, or ENetWriteTimeout when the peer takes nothing for
    // timeoutMs or progress says the send stalled.
    void Write(std::span<const uint8_t> bytes, int timeoutMs, TNetSendProgress& progress);
    // Sends close_notify (what tells the peer the data ended, not a cut).
    void SendClose(int timeoutMs);

    bool Resumed() const;
    // "TLSv1.3 TLS_AES_256_GCM_SHA384".
    std::string Description() const;

private:
    // Waits for what the last call asked for; false when time ran out.
    bool WaitFor(int sslError, int timeoutMs) const;

    TNetTLSContext& context_;
    ssl_st* ssl_ = nullptr;
    int fd_ = -1;
    int savedFlags_ = 0;
};
