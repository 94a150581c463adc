/*
 * Wraps one socket handle for its owner. Every operation goes to the process-wide TNetStack, while
 * this object keeps the handle, whether it is allocated, and the local and peer addresses read
 * back from the kernel after bind, connect and accept. AllocateSocket and Accept first close any
 * handle already held, so one object holds at most one socket at a time. CloseSocket, Detach and
 * the address updates take lock_.
 */
#include "net/NetSocketHandle.h"

#include <cstdio>

#include "net/Errors.h"

TNetSocketHandle::~TNetSocketHandle() { CloseSocket(); }

void TNetSocketHandle::SetIPVersion(TNetIPVersion version)
{
    // Asking for the current version does nothing, even while a socket is allocated; a change is
    // refused once one is.
    if (version == version_)
        return;
    if (allocated_)
        throw ENetCannotSetIPVersionWhenConnected();
    version_ = version;
}

void TNetSocketHandle::AllocateSocket()
{
    CloseSocket();
    handle_ = TNetStack::Instance().NewSocket(version_);
    allocated_ = true;
}

bool TNetSocketHandle::TryBind(uint16_t port)
{
    try {
        TNetStack::Instance().Bind(handle_, IP, port);
        // Reads back the address the kernel chose, so Port holds the real port after a bind to
        // port 0.
        UpdateBindingLocal();
        return true;
    } catch (const ENetSocketError& e) {
        // Only a port in use is worth another try, or is what the bind
        // message says; any other cause is reported as itself.
        if (e.LastError() != 10048)
            throw;
        return false;
    }
}

void TNetSocketHandle::Bind()
{
    // A fixed port, or a range with either end 0, gets one try at Port. A port in use then raises
    // ENetCouldNotBindSocket.
    if (Port != 0 || ClientPortMin == 0 || ClientPortMax == 0) {
        if (!TryBind(Port))
            throw ENetCouldNotBindSocket();
        return;
    }
    char message[80];
    if (ClientPortMax < ClientPortMin) {
        std::snprintf(message, sizeof message, "Invalid Port Range (%d - %d)", ClientPortMin, ClientPortMax);
        throw ENetInvalidPortRange(message);
    }
    // Range 5000 to 5002 tries 5002, then 5001, then 5000, stopping at the first that binds; only
    // a port in use moves on to the next.
    for (int port = ClientPortMax; port >= ClientPortMin; --port)
        if (TryBind(static_cast<uint16_t>(port)))
            return;
    std::snprintf(message, sizeof message, "Can not bind in port range (%d - %d)", ClientPortMin, ClientPortMax);
    throw ENetCanNotBindPortInRange(message);
}

void TNetSocketHandle::Connect(const std::string& peerIP, uint16_t peerPort, int timeoutMs)
{
    // The peer is recorded before connecting, so it stays set when the connect raises.
    peerIP_ = peerIP;
    peerPort_ = peerPort;
    TNetStack::Instance().Connect(handle_, peerIP, peerPort, timeoutMs);
    // After a connect, the local port is the one the kernel picked.
    UpdateBindingLocal();
    UpdateBindingPeer();
}

void TNetSocketHandle::Listen(int backlog) { TNetStack::Instance().Listen(handle_, backlog); }

void TNetSocketHandle::Accept(int listenHandle)
{
    CloseSocket();
    std::string ip;
    uint16_t port = 0;
    handle_ = TNetStack::Instance().Accept(listenHandle, ip, port);
    // The peer address comes from accept itself, so UpdateBindingPeer is not needed here.
    allocated_ = true;
    peerIP_ = ip;
    peerPort_ = port;
    UpdateBindingLocal();
}

size_t TNetSocketHandle::Send(std::span<const uint8_t> bytes) { return TNetStack::Instance().Send(handle_, bytes); }

size_t TNetSocketHandle::Receive(std::span<uint8_t> bytes) { return TNetStack::Instance().Receive(handle_, bytes); }

bool TNetSocketHandle::Readable(int timeoutMs)
{
    // A missing socket is reported as a graceful close, so callers treat it like a peer that hung
    // up.
    if (!allocated_)
        throw ENetConnClosedGracefully();
    return TNetStack::Instance().Readable(handle_, timeoutMs);
}

void TNetSocketHandle::SetSocketOption(int level, int option, int value)
{
    TNetStack::Instance().SetSocketOption(handle_, level, option, value);
}

void TNetSocketHandle::SetSendTimeout(int timeoutMs) { TNetStack::Instance().SetSendTimeout(handle_, timeoutMs); }

void TNetSocketHandle::ShutdownSending() { TNetStack::Instance().ShutdownSending(handle_); }

int TNetSocketHandle::PendingError() { return TNetStack::Instance().PendingError(handle_); }

int64_t TNetSocketHandle::UnacknowledgedBytes() { return TNetStack::Instance().UnacknowledgedBytes(handle_); }

void TNetSocketHandle::CloseSocket()
{
    std::lock_guard guard(lock_);
    if (handle_ < 0)
        return;
    // The flag drops before the close, and handle -1 makes any later call return at once.
    allocated_ = false;
    TNetStack::Instance().ShutdownAndClose(handle_);
    handle_ = -1;
}

int TNetSocketHandle::Detach()
{
    std::lock_guard guard(lock_);
    const int handle = handle_;
    // The handle is left open: closing it is now the caller's job, and neither CloseSocket nor the
    // destructor will touch it.
    handle_ = -1;
    allocated_ = false;
    return handle;
}

void TNetSocketHandle::Reset()
{
    CloseSocket();
    // Only the handle and the addresses are forgotten; ClientPortMin, ClientPortMax and the IP
    // version keep their values.
    IP.clear();
    Port = 0;
    peerIP_.clear();
    peerPort_ = 0;
}

void TNetSocketHandle::UpdateBindingLocal()
{
    std::lock_guard guard(lock_);
    TNetStack::Instance().LocalAddress(handle_, IP, Port);
}

void TNetSocketHandle::UpdateBindingPeer()
{
    std::lock_guard guard(lock_);
    TNetStack::Instance().RemoteAddress(handle_, peerIP_, peerPort_);
}
