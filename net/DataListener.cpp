/*
 * Implements TNetSimpleServer's single accept. BeginListen binds and listens through the handler's
 * socket, then detaches the listening descriptor into listenHandle_, leaving the binding free to
 * become the accepted connection. Listen polls that descriptor and accepts into the binding. It
 * closes listenHandle_ on every exit: a connection, a timeout, Abort or an exception.
 */
#include "net/DataListener.h"

#include <algorithm>
#include <chrono>

#include "net/Errors.h"

namespace {
// Listen waits in slices of this length, so Abort is noticed within about a second.
constexpr int kAcceptPollMs = 1000;
}

TNetSimpleServer::~TNetSimpleServer() { CloseListenHandle(); }

TNetSocketHandle* TNetSimpleServer::Binding()
{
    auto* socket = Socket();
    return socket ? socket->Binding() : nullptr;
}

void TNetSimpleServer::CloseListenHandle()
{
    if (listenHandle_ >= 0) {
        TNetStack::Instance().ShutdownAndClose(listenHandle_);
        listenHandle_ = -1;
    }
}

void TNetSimpleServer::BeginListen()
{
    if (!handler_)
        SetIOHandler(std::make_unique<TNetIOHandlerStack>());
    auto* socket = Socket();
    if (!socket)
        throw ENetNotConnected();
    if (!socket->Binding()) {
        abort_ = false;
        socket->Host.clear();
        socket->Open();
    }
    TNetSocketHandle& binding = *socket->Binding();
    try {
        if (OnBeforeBind)
            OnBeforeBind();
        binding.SetIPVersion(IPVersion);
        binding.AllocateSocket();
        binding.IP = BoundIP;
        binding.Port = BoundPort;
        binding.ClientPortMin = BoundPortMin;
        binding.ClientPortMax = BoundPortMax;
        binding.Bind();
        if (OnAfterBind)
            OnAfterBind();
        // The backlog is 1 because only one connection is wanted.
        binding.Listen(1);
        // The binding keeps the address; the listening socket is ours from here.
        listenHandle_ = binding.Detach();
    } catch (...) {
        binding.CloseSocket();
        listenHandle_ = -1;
        throw;
    }
}

void TNetSimpleServer::Listen(int timeoutMs)
{
    if (listenHandle_ < 0)
        BeginListen();
    bool ready = false;
    try {
        TNetStack& stack = TNetStack::Instance();
        const auto start = std::chrono::steady_clock::now();
        while (!ready && !abort_) {
            int wait = kAcceptPollMs;
            bool last = false;
            if (timeoutMs >= 0) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
                // For example, with timeoutMs 2500 the waits are about 1000, 1000 and then 500 ms,
                // and that last pass ends the loop even without a connection.
                if (timeoutMs - spent <= kAcceptPollMs) {
                    wait = static_cast<int>(std::max<int64_t>(0, timeoutMs - spent));
                    last = true;
                }
            }
            if (stack.Readable(listenHandle_, wait)) {
                Binding()->Accept(listenHandle_);
                // A rejected peer's socket is closed and the wait goes on. If that was the last
                // pass, Listen ends in ENetAcceptTimeout.
                if (AcceptOnlyFrom.empty() || Binding()->PeerIP() == AcceptOnlyFrom)
                    ready = true;
                else
                    Binding()->CloseSocket();
            }
            if (last)
                break;
        }
        if (ready)
            Socket()->AfterAccept();
    } catch (...) {
        CloseListenHandle();
        throw;
    }
    CloseListenHandle();
    // Abort also ends the loop with ready false, so it surfaces as ENetAcceptTimeout too.
    if (!ready)
        throw ENetAcceptTimeout();
}
