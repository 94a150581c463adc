/*
 * Implements three I/O handler layers. TNetIOHandler keeps an input buffer and an optional write
 * buffer, reads lines, byte runs and streams from it, and counts work. TNetIOHandlerSocket binds,
 * resolves and connects a TCP socket. TNetIOHandlerStack adds an optional TLS channel, fills the
 * input buffer from the socket or TLS, notices a close by the peer, and sends with timeouts.
 * Writes go through WriteBytes, then the write buffer or WriteDirect; reads go through
 * FillInputBuffer into input_ and leave it by Extract. The flags opened_ and peerClosed_ and the
 * presence of tls_ decide what each call may still do.
 */
#include "net/NetIOHandler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "net/Errors.h"
#include "net/NetText.h"

namespace {

// A monotonic clock, so changing the wall clock does not stretch or cut the timeouts.
int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A view into s, valid only while s lives; at each use here the string outlives the call that
// reads the view.
std::span<const uint8_t> AsBytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace

// ---------------------------------------------------------------- TNetIOHandler

TNetIOHandler::TNetIOHandler()
{
    // Read work is counted when bytes leave the input buffer.
    input_.OnBytesRemoved = [this](int64_t count) { DoWork(wmRead, count); };
}

std::string TNetIOHandler::Destination() const { return Host + ":" + std::to_string(Port); }

// Splits at the last colon. "host:21" sets Host "host" and Port 21. With "host:abc" or
// "host:99999", Host still changes but Port keeps its old value; with no colon at all, only Host
// is set.
void TNetIOHandler::SetDestination(const std::string& destination)
{
    const size_t colon = destination.rfind(':');
    if (colon == std::string::npos) {
        Host = destination;
        return;
    }
    Host = destination.substr(0, colon);
    const std::string port = destination.substr(colon + 1);
    if (!port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), ::isdigit)) {
        const int value = std::stoi(port);
        if (value <= 65535)
            Port = static_cast<uint16_t>(value);
    }
}

void TNetIOHandler::Open()
{
    // Unread input and any write buffer from a previous connection are discarded, and peerClosed_
    // is reset before the handler counts as opened again.
    opened_ = false;
    peerClosed_ = false;
    WriteBufferClose();
    input_.Clear();
    opened_ = true;
}

void TNetIOHandler::Close()
{
    opened_ = false;
    // Bytes still in the write buffer are dropped, not sent.
    WriteBufferClose();
}

void TNetIOHandler::WriteBytes(std::span<const uint8_t> bytes)
{
    // With threshold 4096, writes of 3000 and then 2000 bytes go out together as 5000. A threshold
    // of 0 holds everything until WriteBufferFlush.
    if (writeBuffer_) {
        writeBuffer_->Write(bytes);
        if (writeThreshold_ > 0 && writeBuffer_->Size() >= writeThreshold_)
            WriteBufferFlush();
        return;
    }
    WriteDirect(bytes);
}

void TNetIOHandler::WriteText(const std::string& text, TNetTextEncoding encoding)
{
    WriteBytes(AsBytes(NetEncodeText(text, Effective(encoding))));
}

void TNetIOHandler::WriteLine(const std::string& text, TNetTextEncoding encoding)
{
    WriteText(text + "\r\n", encoding);
}

void TNetIOHandler::WriteStream(TStream& stream, int64_t size, bool writeByteCount)
{
    // A negative size sends the rest from the current position, zero rewinds and sends the whole
    // stream, and a positive size sends that many bytes from the current position.
    if (size < 0) {
        size = stream.Size() - stream.Position();
    } else if (size == 0) {
        stream.SetPosition(0);
        size = stream.Size();
    }
    if (size >= (int64_t{1} << 31) && !LargeStream)
        throw ENetIOHandlerRequiresLargeStream();
    // The prefix is big-endian: size 300 with width 4 gives 00 00 01 2C, which ReadStream with
    // byteCount -1 reads back.
    if (writeByteCount) {
        const int width = LargeStream ? 8 : 4;
        uint8_t count[8];
        for (int i = 0; i < width; ++i)
            count[i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * (width - 1 - i)));
        WriteBytes(std::span<const uint8_t>(count, static_cast<size_t>(width)));
    }
    BeginWork(wmWrite, size);
    try {
        // At least one byte, even when SendBufferSize is zero or negative.
        std::vector<uint8_t> chunk(static_cast<size_t>(std::max(1, SendBufferSize)));
        int64_t left = size;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
            const size_t got = stream.Read(std::span(chunk.data(), want));
            // A stream shorter than size fails here; the chunks already written stay sent.
            if (got == 0)
                throw ENetNoDataToRead();
            WriteBytes(std::span<const uint8_t>(chunk.data(), got));
            left -= static_cast<int64_t>(got);
        }
    } catch (...) {
        // EndWork is paired with BeginWork on every path, so the nesting level stays balanced.
        EndWork(wmWrite);
        throw;
    }
    EndWork(wmWrite);
}

void TNetIOHandler::WriteBufferOpen(int threshold)
{
    // Reopening keeps bytes already buffered; only the threshold changes.
    if (!writeBuffer_)
        writeBuffer_ = std::make_unique<TNetBuffer>();
    writeThreshold_ = threshold;
}

void TNetIOHandler::WriteBufferFlush()
{
    // The buffer stays open after a flush; Close or WriteBufferClose ends it.
    if (!writeBuffer_ || writeBuffer_->Empty())
        return;
    const std::vector<uint8_t> bytes = writeBuffer_->Extract();
    WriteDirect(bytes);
}

void TNetIOHandler::WriteBufferCancel()
{
    // Contents are dropped but the buffer stays open.
    if (writeBuffer_)
        writeBuffer_->Clear();
}

void TNetIOHandler::WriteBufferClose()
{
    writeBuffer_.reset();
    writeThreshold_ = 0;
}

std::string TNetIOHandler::ReadLine(const std::string& terminator, int timeoutMs, int maxLength,
                                    TNetTextEncoding encoding)
{
    // An empty terminator means "\n". A timeout of -1 takes ReadTimeout, where -1 or 0 means no
    // limit. On a timeout the result is empty and lineTimedOut_ is set, which is the only way to
    // tell it from a genuinely empty line.
    const std::string term = terminator.empty() ? std::string("\n") : terminator;
    if (maxLength < 0)
        maxLength = MaxLineLength;
    if (timeoutMs == -1)
        timeoutMs = (ReadTimeout == -1 || ReadTimeout == 0) ? kNetInfinite : ReadTimeout;
    lineSplit_ = false;
    lineTimedOut_ = false;
    const auto start = std::chrono::steady_clock::now();
    const auto termBytes = AsBytes(term);
    // Example: with terminator "\r\n" and 10 bytes buffered without a match, resume becomes 9, so
    // a "\r" arriving as the last byte still matches once "\n" follows.
    int resume = 0;
    int found = -1;
    for (;;) {
        if (!input_.Empty()) {
            if (resume < input_.Size())
                found = input_.IndexOf(termBytes, resume);
            // Next search starts where this one could not have matched.
            resume = std::max(0, input_.Size() - static_cast<int>(term.size()) + 1);
        }
        if (found >= 0 && found > maxLength) {
            if (MaxLineAction == maException)
                throw ENetReadLnMaxLineLengthExceeded();
            // The first maxLength bytes are returned and the remainder, terminator included, stays
            // buffered for the next call.
            lineSplit_ = true;
            const std::vector<uint8_t> part = input_.Extract(maxLength);
            return NetDecodeText(part, Effective(encoding));
        }
        if (found >= 0)
            break;
        // Without a terminator so far, any later one lies past the limit:
        // fail now rather than buffer an endless line.
        if (MaxLineAction == maException && input_.Size() - static_cast<int>(term.size()) + 1 > maxLength)
            throw ENetReadLnMaxLineLengthExceeded();
        // A partial line left by a closed peer is not returned.
        CheckForDisconnect(true, true);
        // The wait is what remains of the whole call: a 5000 ms timeout with 3200 ms spent waits
        // at most 1800 ms.
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const int64_t spent = ElapsedMs(start);
            wait = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        if (FillInputBuffer(true, wait, false) == -1)
            lineTimedOut_ = true;
        // Even when data arrived, a passed deadline without a full line ends the call.
        if (timeoutMs >= 0 && ElapsedMs(start) >= timeoutMs && input_.IndexOf(termBytes, 0) < 0)
            lineTimedOut_ = true;
        if (lineTimedOut_)
            return {};
    }
    // The line and its terminator leave the buffer together. With terminator "\n", a trailing CR
    // is dropped too, so "abc\r\n" gives "abc".
    std::vector<uint8_t> line = input_.Extract(found + static_cast<int>(term.size()));
    line.resize(static_cast<size_t>(found));
    if (term == "\n" && !line.empty() && line.back() == '\r')
        line.pop_back();
    return NetDecodeText(line, Effective(encoding));
}

std::string TNetIOHandler::ReadNonEmptyLine(int failCount, TNetTextEncoding encoding)
{
    // Empty lines count as failed attempts, and a failCount of zero or less throws at once.
    for (int attempt = 0; attempt < failCount; ++attempt) {
        // White space and control characters are trimmed from reply lines.
        const std::string line = NetTrim(ReadLine("\n", -1, MaxLineLength, encoding));
        if (!line.empty())
            return line;
        if (lineTimedOut_)
            throw ENetReadTimeout();
    }
    throw ENetReadLnWaitMaxAttemptsExceeded();
}

std::vector<uint8_t> TNetIOHandler::ReadBytes(int count)
{
    // A negative count returns whatever is buffered, reading once only if nothing is. Otherwise
    // the call blocks until count bytes are buffered, and a timeout throws.
    if (count < 0) {
        if (input_.Empty())
            FillInputBuffer(true, -1, true);
        return input_.Extract();
    }
    while (input_.Size() < count)
        FillInputBuffer(true, -1, true);
    return input_.Extract(count);
}

// Three modes: until the peer closes, a length-prefixed run (byteCount -1), or exactly byteCount
// bytes. Work is counted through input_'s OnBytesRemoved as bytes are extracted.
void TNetIOHandler::ReadStream(TStream& stream, int64_t byteCount, bool untilDisconnect)
{
    auto flush = [&](int64_t most) {
        const int n = static_cast<int>(std::min<int64_t>(most, input_.Size()));
        if (n > 0) {
            const std::vector<uint8_t> bytes = input_.Extract(n);
            stream.WriteBuffer(bytes);
        }
        return n;
    };
    BeginWork(wmRead);
    try {
        if (untilDisconnect) {
            flush(input_.Size());
            try {
                for (;;) {
                    FillInputBuffer(true, -1, true);
                    flush(input_.Size());
                }
            } catch (const ENetConnClosedGracefully&) {
                flush(input_.Size());
            } catch (...) {
                // Bytes already received reach the stream even when the read fails.
                flush(input_.Size());
                throw;
            }
        } else {
            if (byteCount == -1) {
                const int width = LargeStream ? 8 : 4;
                const std::vector<uint8_t> head = ReadBytes(width);
                byteCount = 0;
                for (const uint8_t b : head)
                    byteCount = (byteCount << 8) | b;
                // Only an 8-byte prefix with its top bit set comes out negative.
                if (byteCount < 0)
                    throw ENetNotEnoughDataInBuffer("Not enough data in buffer.");
            }
            int64_t left = byteCount;
            while (left > 0) {
                if (input_.Empty())
                    FillInputBuffer(true, -1, true);
                left -= flush(left);
            }
        }
        // Cuts off whatever the stream held past the written data.
        stream.SetSize(stream.Position());
    } catch (...) {
        EndWork(wmRead);
        throw;
    }
    EndWork(wmRead);
}

// ---------------------------------------------------------- TNetIOHandlerSocket

TNetIOHandlerSocket::~TNetIOHandlerSocket()
{
    if (binding_)
        binding_->CloseSocket();
}

void TNetIOHandlerSocket::Open()
{
    TNetIOHandler::Open();
    // -3 marks the remembered send timeout as stale, so the next WriteDirect sets ReadTimeout on
    // the new socket.
    sendTimeoutSet_ = -3;
    if (!binding_)
        binding_ = std::make_unique<TNetSocketHandle>();
    else
        binding_->Reset();
    binding_->ClientPortMin = BoundPortMin;
    binding_->ClientPortMax = BoundPortMax;
    // Without a Host and Port, Open only prepares the handle, as for an accepted connection.
    if (!Host.empty() && Port > 0)
        OpenClientSocket();
}

void TNetIOHandlerSocket::OpenClientSocket()
{
    try {
        if (OnBeforeBind)
            OnBeforeBind();
        binding_->SetIPVersion(IPVersion);
        binding_->AllocateSocket();
        if (OnSocketAllocated)
            OnSocketAllocated();
        if (!BoundIP.empty())
            binding_->IP = BoundIP;
        binding_->Port = BoundPort;
        binding_->ClientPortMin = BoundPortMin;
        binding_->ClientPortMax = BoundPortMax;
        // SO_REUSEADDR must be set before Bind to take effect.
        if (ReuseSocket == rsTrue)
            binding_->SetSocketOption(SOL_SOCKET, SO_REUSEADDR, 1);
        binding_->Bind();
        // A value of 1 turns Nagle's algorithm off, so small writes leave immediately.
        binding_->SetSocketOption(IPPROTO_TCP, TCP_NODELAY, UseNagle ? 0 : 1);
        if (OnAfterBind)
            OnAfterBind();
        std::string ip = Host;
        const bool numeric = IPVersion == Net_IPv4 ? TNetStackBSDBase::IsIPv4Address(Host)
                                                   : TNetStackBSDBase::IsIPv6Address(Host);
        // Numeric addresses of the chosen IP version skip the resolver and its hsResolving status.
        if (!numeric) {
            DoStatus(hsResolving, Host);
            ip = TNetStack::Instance().ResolveHost(Host, IPVersion);
        }
        DoStatus(hsConnecting, ip);
        binding_->Connect(ip, Port, ConnectTimeout);
    } catch (...) {
        // Any failure during hooks, bind, resolve or connect leaves no half-open socket behind.
        binding_->CloseSocket();
        throw;
    }
}

void TNetIOHandlerSocket::Close()
{
    sendTimeoutSet_ = -3;
    if (binding_)
        binding_->CloseSocket();
    TNetIOHandler::Close();
}

// An accepted socket also needs its send timeout applied on the first write.
void TNetIOHandlerSocket::AfterAccept() { sendTimeoutSet_ = -3; }

// ----------------------------------------------------------- TNetIOHandlerStack

TNetIOHandlerStack::~TNetIOHandlerStack() { tls_.reset(); }

void TNetIOHandlerStack::Open()
{
    // A TLS channel from the previous connection must not carry over onto the new socket.
    tls_.reset();
    sendProgress_.Restart();
    TNetIOHandlerSocket::Open();
}

void TNetIOHandlerStack::AfterAccept()
{
    sendProgress_.Restart();
    TNetIOHandlerSocket::AfterAccept();
}

void TNetIOHandlerStack::Close()
{
    tls_.reset();
    TNetIOHandlerSocket::Close();
}

void TNetIOHandlerStack::StartTLS(TNetTLSContext& context, const std::string& host, bool resume)
{
    if (!SourceIsAvailable())
        throw ENetNotConnected();
    // What came before the handshake was sent in clear by whoever could
    // inject it; none of it may pass as protected.
    if (!input_.Empty())
        throw ENetTLSHandshakeFailed("the server sent more text after accepting TLS");
    tls_ = std::make_unique<TNetTLSChannel>(context, binding_->Handle(), host);
    try {
        // ReadTimeout bounds the handshake when positive; otherwise it may wait without limit.
        tls_->Handshake(resume, ReadTimeout > 0 ? ReadTimeout : -1);
    } catch (...) {
        // The connection stays open in clear after a failed handshake; the caller decides whether
        // to go on.
        tls_.reset();
        throw;
    }
}

bool TNetIOHandlerStack::Connected()
{
    // Notices pending bytes and a close by the peer without waiting.
    try {
        // A zero timeout only polls, and raising is off, so a closed peer shows up in peerClosed_
        // instead.
        FillInputBuffer(false, 0, false);
    } catch (const ENetException&) {
        // A reset peer is simply no longer connected.
        peerClosed_ = true;
        CheckForDisconnect(false, true);
    }
    // Buffered bytes keep the handler connected even after the peer closed, so they can still be
    // read.
    return (SourceIsAvailable() && opened_ && !(peerClosed_ && input_.Empty())) || !input_.Empty();
}

bool TNetIOHandlerStack::Readable(int timeoutMs)
{
    if (!binding_)
        throw ENetConnClosedGracefully();
    // TLS may hold decrypted bytes that the socket no longer reports as readable.
    if (tls_ && tls_->Pending())
        return true;
    return binding_->Readable(timeoutMs);
}

void TNetIOHandlerStack::CheckForDisconnect(bool raiseIfDisconnected, bool ignoreBuffer)
{
    // The local side is closed and hsDisconnected reported once, on the first check after the peer
    // closed.
    if (peerClosed_ && SourceIsAvailable()) {
        Close();
        DoStatus(hsDisconnected);
    }
    const bool disconnected = peerClosed_ || !SourceIsAvailable();
    // With ignoreBuffer false, buffered input postpones the exception, so readers drain it first.
    if (disconnected && (ignoreBuffer || input_.Empty()) && raiseIfDisconnected)
        throw ENetConnClosedGracefully();
}

// Returns the number of bytes added, -1 on a timeout that is not raised, and 0 once the connection
// is gone with raising off.
int TNetIOHandlerStack::FillInputBuffer(bool raiseIfDisconnected, int timeoutMs, bool raiseOnTimeout)
{
    if (timeoutMs == -1)
        timeoutMs = (ReadTimeout == -1 || ReadTimeout == 0) ? kNetInfinite : ReadTimeout;
    CheckForDisconnect(raiseIfDisconnected, false);
    if (!SourceIsAvailable()) {
        if (raiseIfDisconnected)
            throw ENetException("Not Connected");
        return 0;
    }
    std::vector<uint8_t> chunk;
    do {
        // TLS waits inside its read: a record may hold no data for us.
        if (!tls_ && !binding_->Readable(timeoutMs)) {
            if (raiseOnTimeout)
                throw ENetReadTimeout();
            return -1;
        }
        size_t got = 0;
        if (opened_) {
            if (!SourceIsAvailable())
                throw ENetClosedSocket();
            chunk.resize(static_cast<size_t>(std::max(1, RecvBufferSize)));
            try {
                if (tls_) {
                    // kNetInfinite becomes -1 for the TLS read, and a negative result means the
                    // wait ran out.
                    const int r = tls_->Read(chunk, timeoutMs == kNetInfinite ? -1 : timeoutMs);
                    if (r < 0) {
                        if (raiseOnTimeout)
                            throw ENetReadTimeout();
                        return -1;
                    }
                    got = static_cast<size_t>(r);
                } else {
                    got = binding_->Receive(chunk);
                }
            } catch (const ENetSocketError& e) {
                // A shut-down or aborted connection is a close by the peer;
                // bytes already buffered stay readable.
                if (e.LastError() != 10058 && e.LastError() != 10053)
                    throw;
                // Closing here makes later reads fail fast, while bytes already buffered stay
                // readable.
                peerClosed_ = true;
                Close();
                if (input_.Empty())
                    throw;
                got = 0;
            }
            if (got > 0)
                input_.Write(std::span<const uint8_t>(chunk.data(), got));
        } else if (raiseIfDisconnected) {
            throw ENetNotConnected();
        }
        // A receive of zero bytes is an orderly close by the peer.
        if (got == 0)
            peerClosed_ = true;
        CheckForDisconnect(raiseIfDisconnected, false);
        if (got > 0)
            return static_cast<int>(got);
    } while (SourceIsAvailable());
    return 0;
}

// Confirms that the peer received everything: it half-closes, drains the peer's side until it
// closes, then checks for socket errors and unacknowledged bytes. Not being connected, a timeout
// or bytes still outstanding all raise an exception. Afterwards peerClosed_ is set, so the next
// disconnect check closes the socket.
void TNetIOHandlerStack::CloseSendingAndAwaitClose(int timeoutMs)
{
    if (timeoutMs == -1)
        timeoutMs = (ReadTimeout == -1 || ReadTimeout == 0) ? kNetInfinite : ReadTimeout;
    if (!SourceIsAvailable())
        throw ENetTransferIncomplete();
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> discard(4096);
    if (tls_) {
        // close_notify tells the peer the data ended here, not that it was cut.
        tls_->SendClose(timeoutMs == kNetInfinite ? -1 : timeoutMs);
        // The half-close follows close_notify, so the peer sees the TLS end before the TCP one.
        binding_->ShutdownSending();
        // Read through TLS: the session tickets this connection brings
        // serve the next data connection.
        try {
            for (;;) {
                const int64_t spent = ElapsedMs(start);
                const int wait = timeoutMs < 0 ? -1 : (spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent));
                const int r = tls_->Read(discard, wait);
                if (r < 0)
                    throw ENetReadTimeout();
                if (r == 0)
                    break;
            }
        } catch (const ENetTLSError&) {
            // A close without its own close_notify; what counts is below.
        }
        // From here on the socket is drained raw, without TLS.
        tls_.reset();
    } else {
        binding_->ShutdownSending();
    }
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const int64_t spent = ElapsedMs(start);
            wait = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        if (!binding_->Readable(wait))
            throw ENetReadTimeout();
        // A reset raises here. What the peer says on this connection is not ours to keep.
        if (binding_->Receive(discard) == 0)
            break;
    }
    // An error the socket recorded, such as a reset, is raised even after a clean-looking close.
    if (const int error = binding_->PendingError())
        NetRaiseSocketError(error);
    // A peer that takes every byte acknowledges them before its close; a
    // close with bytes outstanding came before the data and a reset follows.
    if (binding_->UnacknowledgedBytes() > 0)
        throw ENetTransferIncomplete();
    peerClosed_ = true;
}

void TNetIOHandlerStack::WriteDirect(std::span<const uint8_t> bytes)
{
    // ignoreBuffer is true, so unread input cannot hide a closed peer from a writer.
    CheckForDisconnect(true, true);
    if (tls_) {
        // With TLS, work is counted once for the whole write rather than per partial send.
        tls_->Write(bytes, ReadTimeout > 0 ? ReadTimeout : -1, sendProgress_);
        DoWork(wmWrite, static_cast<int64_t>(bytes.size()));
        return;
    }
    // A peer that stops reading must not hold a send for ever.
    if (sendTimeoutSet_ != ReadTimeout) {
        binding_->SetSendTimeout(ReadTimeout);
        sendTimeoutSet_ = ReadTimeout;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const auto start = std::chrono::steady_clock::now();
        // Send may take only part of the span; the loop resumes from done until every byte has
        // gone.
        const size_t sent = binding_->Send(bytes.subspan(done));
        if (sent == 0) {
            peerClosed_ = true;
            CheckForDisconnect(true, false);
            throw ENetConnClosedGracefully();
        }
        done += sent;
        sendProgress_.Took(static_cast<int64_t>(sent), std::chrono::steady_clock::now() - start, ReadTimeout);
        DoWork(wmWrite, static_cast<int64_t>(sent));
    }
}
