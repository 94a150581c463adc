/*
 * Implements a line-based command and reply client over a pluggable I/O handler. A command flows
 * SendCommand, then the PrepareCommand hook, then WriteCommand (which vets the text and fires
 * OnCommandSent), then ReadReply. ReadReply reads lines into the lazily made LastReply under one
 * deadline and checks its numeric code. The handler is either borrowed or owned through
 * ownedHandler_, and FreeOwnedHandler keeps handler_ from pointing at a freed owned one. Connect
 * copies host, port, timeouts and bind settings onto the handler right before opening it, so
 * changed settings apply at the next connect.
 */
#include "net/CommandConnection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <string_view>

#include "net/Errors.h"
#include "net/NetText.h"

namespace {
// No real reply comes near this; an endless one fails long before memory does.
constexpr int64_t kMaxReplyCost = 1 << 20;
// This charge applies per non-empty line on top of its bytes, so many short lines count too. For
// example, 100 lines of 40 bytes cost 100 × (40 + 32) = 7200.
constexpr int64_t kLineCost = 32;
} // namespace

void NetCheckCommandText(const char* what, const std::string& text, TNetTextEncoding encoding)
{
    // The explicit length keeps the NUL in the set. A plain literal would end at the NUL and
    // search only CR and LF.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw ENetCommandTextRefused(what);
    if (!NetCanEncodeText(text, encoding))
        throw ENetTextNotEncodable(what, NetEncodingName(encoding));
}

TNetTCPConnection::~TNetTCPConnection() { FreeOwnedHandler(); }

void TNetTCPConnection::FreeOwnedHandler()
{
    // Nulls handler_ only when it is the owned object, so a borrowed handler stays set.
    if (ownedHandler_ && handler_ == ownedHandler_.get())
        handler_ = nullptr;
    ownedHandler_.reset();
}

void TNetTCPConnection::SetIOHandler(TNetIOHandler* handler, bool owned)
{
    // Without this return, passing the current owned handler again would delete it and leave
    // handler_ dangling.
    if (handler == handler_)
        return;
    FreeOwnedHandler();
    handler_ = handler;
    if (owned)
        ownedHandler_.reset(handler);
}

void TNetTCPConnection::SetIOHandler(std::unique_ptr<TNetIOHandler> handler) { SetIOHandler(handler.release(), true); }

std::unique_ptr<TNetReply> TNetTCPConnection::MakeReply() const { return std::make_unique<TNetReplyRFC>(); }

TNetReply& TNetTCPConnection::WelcomeReply()
{
    if (!welcome_)
        welcome_ = MakeReply();
    return *welcome_;
}

TNetReply& TNetTCPConnection::LastReply()
{
    if (!last_)
        last_ = MakeReply();
    return *last_;
}

bool TNetTCPConnection::Connected() { return handler_ && handler_->Connected(); }

void TNetTCPConnection::DoOnDisconnected()
{
    if (OnDisconnected)
        OnDisconnected(*this);
}

void TNetTCPConnection::Disconnect(bool notifyPeer)
{
    auto closeOpenHandler = [this] {
        // Bytes the server sent before the end are of no use to anyone now,
        // and left buffered they would keep Connected() true.
        if (handler_)
            handler_->InputBuffer().Clear();
        // The status changes and OnDisconnected fire only when the handler is open.
        if (handler_ && handler_->Opened()) {
            DoStatus(hsDisconnecting);
            handler_->Close();
            DoOnDisconnected();
            DoStatus(hsDisconnected);
        }
    };
    try {
        if (notifyPeer && Connected())
            NotifyPeerOfDisconnect();
    } catch (...) {
        closeOpenHandler();
        throw;
    }
    closeOpenHandler();
}

void TNetTCPConnection::WriteCommand(const std::string& line, TNetTextEncoding encoding)
{
    if (!handler_)
        throw ENetNotConnected();
    // enDefault resolves to the handler's DefStringEncoding for the check only. WriteLine still
    // gets the encoding as passed.
    NetCheckCommandText("A command", line, encoding == enDefault ? handler_->DefStringEncoding : encoding);
    // Fires before the write, so it also reports a line whose write then fails.
    if (OnCommandSent)
        OnCommandSent(line);
    handler_->WriteLine(line, encoding);
}

int TNetTCPConnection::SendCommand(const std::string& command, const TNetReplyCodes& allowed, TNetTextEncoding encoding)
{
    if (!handler_)
        throw ENetNotConnected();
    std::string line = command;
    PrepareCommand(line);
    WriteCommand(line, encoding);
    return ReadReply(allowed, encoding);
}

void TNetTCPConnection::ReadReplyLines(TNetReply& reply, TNetTextEncoding encoding, int timeoutMs)
{
    if (!handler_)
        throw ENetNotConnected();
    // A value of -1 takes the handler's ReadTimeout. If that is also -1 or 0, the loop waits
    // without limit.
    if (timeoutMs == -1)
        timeoutMs = handler_->ReadTimeout;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    // What the reply costs to keep: its bytes and a string per line.
    int64_t cost = 0;
    for (;;) {
        int wait = kNetInfinite;
        if (timeoutMs > 0) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (spent >= timeoutMs)
                throw ENetReadTimeout();
            // For example, with 5000 ms allowed and 1200 spent, this ReadLine waits at most 3800
            // ms.
            wait = static_cast<int>(timeoutMs - spent);
        }
        // Empty lines are skipped. The first line is trimmed; later ones keep
        // their leading blanks, which tell a padded text line from the end.
        std::string line = handler_->ReadLine("\n", wait, handler_->MaxLineLength, encoding);
        const std::string trimmed = NetTrim(line);
        // Empty lines still cost their bytes plus 1, so an endless stream of blank lines also
        // reaches the 1 MiB cap.
        cost += static_cast<int64_t>(line.size()) + (trimmed.empty() ? 1 : kLineCost);
        if (cost > kMaxReplyCost)
            throw ENetReplyTooLong();
        if (trimmed.empty()) {
            // An empty result can mean the wait ran out rather than a blank line, so the handler
            // is asked before the line is skipped.
            if (handler_->ReadLnTimedOut())
                throw ENetReadTimeout();
            continue;
        }
        if (lines.empty()) {
            lines.push_back(trimmed);
            if (reply.IsEndLine(lines.back()))
                break;
            continue;
        }
        lines.push_back(NetTrimRight(line));
        if (reply.EndsReply(lines.front(), lines.back()))
            break;
    }
    // The reply is parsed only once complete. A timeout or an oversize reply throws before this
    // point and leaves the reply's earlier content untouched.
    reply.Parse(lines);
    if (OnReplyRead)
        OnReplyRead(reply);
}

int TNetTCPConnection::ReadReply(const TNetReplyCodes& allowed, TNetTextEncoding encoding)
{
    ReadReplyLines(LastReply(), encoding);
    return CheckReplyCode(LastReply().NumericCode(), allowed);
}

int TNetTCPConnection::ReadReplyWithin(int timeoutMs, const TNetReplyCodes& allowed, TNetTextEncoding encoding)
{
    ReadReplyLines(LastReply(), encoding, timeoutMs);
    return CheckReplyCode(LastReply().NumericCode(), allowed);
}

int TNetTCPConnection::CheckReplyCode(int code, const TNetReplyCodes& allowed)
{
    // Throws on a code outside the list. The return is reached only for an allowed code or an
    // empty list.
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), code) == allowed.end())
        RaiseExceptionForLastCmdResult();
    return code;
}

void TNetTCPConnection::RaiseExceptionForLastCmdResult()
{
    std::string message;
    // Each line gets CRLF appended, so the message ends with one even for a single-line reply.
    for (const auto& line : LastReply().Text)
        message += line + "\r\n";
    throw ENetReplyRFCError(LastReply().NumericCode(), message);
}

void TNetTCPClientCustom::SetReadTimeout(int ms)
{
    readTimeout_ = ms;
    if (handler_)
        handler_->ReadTimeout = ms;
}

void TNetTCPClientCustom::Connect()
{
    if (Connected())
        throw ENetAlreadyConnected();
    if (Host.empty())
        throw ENetHostRequired();
    if (Port == 0)
        throw ENetPortRequired();
    // The handler made here is owned. A handler the caller set is reused as it is.
    if (!handler_) {
        SetIOHandler(std::make_unique<TNetIOHandlerStack>());
        handler_->OnStatus = OnStatus;
    }
    handler_->Port = Port;
    handler_->Host = Host;
    // Without a connect limit of its own, a connect whose packets are lost
    // waits no longer than a reply would, not the system's minutes.
    handler_->ConnectTimeout = ConnectTimeout != 0 ? ConnectTimeout : (readTimeout_ > 0 ? readTimeout_ : 0);
    handler_->ReadTimeout = readTimeout_;
    if (auto* socket = Socket()) {
        socket->BoundIP = BoundIP;
        socket->BoundPort = BoundPort;
        socket->BoundPortMin = BoundPortMin;
        socket->BoundPortMax = BoundPortMax;
        socket->IPVersion = IPVersion;
        socket->ReuseSocket = ReuseSocket;
        socket->OnBeforeBind = OnBeforeBind;
        socket->OnAfterBind = OnAfterBind;
        socket->OnSocketAllocated = OnSocketAllocated;
    }
    try {
        handler_->Open();
        DoStatus(hsConnected, Host);
        if (OnConnected)
            OnConnected(*this);
    } catch (...) {
        // Closes a borrowed handler too, but only an owned one is freed below, so a caller's
        // handler stays attached for the next Connect.
        if (handler_)
            handler_->Close();
        // An owned handler goes with a failed connect; the next one makes a new one.
        FreeOwnedHandler();
        throw;
    }
}
