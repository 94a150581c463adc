/*
 * Implements TNetStack over POSIX sockets and holds its single process-wide instance. The first
 * TNetStackUser creates the instance, the last one destroys it, and Instance raises while none
 * exists. Each operation works on a plain descriptor and retries calls interrupted by signals.
 * Errno values become the numeric codes of NetErrnoToCode, so callers such as the bind retry test
 * a single numbering. MakeAddress and ReadAddress convert address text for IPv4 and IPv6 alike.
 */
#include "net/SocketStack.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/sockios.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/Errors.h"

namespace {

std::mutex gStackLock;
// gStack is created when this count goes from 0 to 1 and reset when it returns to 0.
int gStackUsers = 0;
std::unique_ptr<TNetStack> gStack;

[[noreturn]] void RaiseErrno(int error) { NetRaiseSocketError(NetErrnoToCode(error)); }

// A socket address of either family; the text decides for a connect, the
// socket's own family for a bind (where an empty text means any address).
struct TSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&storage); }
};

int FamilyOfText(const std::string& ip) { return ip.find(':') != std::string::npos ? AF_INET6 : AF_INET; }

int FamilyOfSocket(int handle)
{
    // When the query fails, the family stays AF_INET.
    int family = AF_INET;
    socklen_t len = sizeof family;
    getsockopt(handle, SOL_SOCKET, SO_DOMAIN, &family, &len);
    return family;
}

TSocketAddress MakeAddress(int family, const std::string& ip, uint16_t port)
{
    TSocketAddress a;
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        v6->sin6_addr = in6addr_any;
        // An empty ip leaves the any address. Text that does not parse raises 10049, the code
        // EADDRNOTAVAIL maps to below.
        if (!ip.empty() && inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) != 1)
            NetRaiseSocketError(10049);
        a.length = sizeof *v6;
        return a;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    if (!ip.empty() && inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) != 1)
        NetRaiseSocketError(10049);
    a.length = sizeof *v4;
    return a;
}

void ReadAddress(const sockaddr* a, std::string& ip, uint16_t& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    // Any family other than IPv6 is read as IPv4.
    if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    }
    ip = text;
}

// poll() with EINTR retried against the remaining time; -1 waits forever.
int PollOne(int handle, short events, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{handle, events, 0};
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // The wait shrinks by the time already spent: with 500 ms asked and a signal after 200
            // ms, poll is called again with 300.
            wait = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        const int r = poll(&p, 1, wait);
        if (r >= 0)
            return r;
        if (errno != EINTR)
            RaiseErrno(errno);
    }
}

} // namespace

TNetStack& TNetStack::Instance()
{
    std::lock_guard lock(gStackLock);
    if (!gStack)
        throw ENetException("Stack Class is undefined.");
    return *gStack;
}

TNetStackUser::TNetStackUser()
{
    std::lock_guard lock(gStackLock);
    // Only the first user creates the stack; later users share it.
    if (gStackUsers++ == 0) {
        if (gStack)
            throw ENetException("Stack already created.");
        gStack = std::make_unique<TNetStackWindows>();
    }
}

TNetStackUser::~TNetStackUser()
{
    std::lock_guard lock(gStackLock);
    // The last user to go destroys the stack, and Instance raises from then on until a new user
    // appears.
    if (--gStackUsers == 0)
        gStack.reset();
}

int NetErrnoToCode(int error)
{
    switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    // A send to a peer that has gone: the "after socket is closed" case.
    case ESHUTDOWN:
    case EPIPE: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    // Unlisted values come back unchanged, so a code may also be a raw errno.
    default: return error;
    }
}

int NetResolverErrorToCode(int error, int savedErrno)
{
    switch (error) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
    case EAI_BADFLAGS: return 10022;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_MEMORY: return 8;
    case EAI_SERVICE: return 10109;
    // Only EAI_SYSTEM carries its cause in errno, which the caller passes in; unknown resolver
    // errors become 11003.
    case EAI_SYSTEM: return NetErrnoToCode(savedErrno);
    default: return 11003;
    }
}

bool TNetStackBSDBase::IsIPv6Address(const std::string& text)
{
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool TNetStackBSDBase::IsIPv4Address(const std::string& text)
{
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t digits = 0;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    return i == text.size();
}

TNetStackWindows::TNetStackWindows() = default;

std::string TNetStackWindows::ResolveHost(const std::string& host, TNetIPVersion version)
{
    if (version != Net_IPv4 && version != Net_IPv6)
        throw ENetIPVersionUnsupported();
    const int family = version == Net_IPv6 ? AF_INET6 : AF_INET;
    // "localhost", in any case, gives the loopback address of the family without asking the
    // resolver.
    if (strcasecmp(host.c_str(), "localhost") == 0)
        return family == AF_INET6 ? "::1" : "127.0.0.1";
    // A literal of the requested family is returned as given; any other text goes to getaddrinfo.
    if (family == AF_INET ? IsIPv4Address(host) : IsIPv6Address(host))
        return host;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // errno is read straight after getaddrinfo, before anything else can change it.
    if (r != 0)
        NetRaiseSocketError(NetResolverErrorToCode(r, errno));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    // The first result of the requested family wins; a list without one raises 11001, as
    // EAI_NONAME does.
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == family) {
            std::string ip;
            uint16_t port = 0;
            ReadAddress(a->ai_addr, ip, port);
            return ip;
        }
    }
    NetRaiseSocketError(11001);
}

int TNetStackWindows::NewSocket(TNetIPVersion version)
{
    if (version != Net_IPv4 && version != Net_IPv6)
        throw ENetIPVersionUnsupported();
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec.
    const int handle = socket(version == Net_IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        RaiseErrno(errno);
    return handle;
}

void TNetStackWindows::Bind(int handle, const std::string& ip, uint16_t port)
{
    // The bind address follows the socket's own family, so an empty IP binds the any address of
    // that family.
    TSocketAddress a = MakeAddress(FamilyOfSocket(handle), ip, port);
    if (bind(handle, a.Raw(), a.length) != 0)
        RaiseErrno(errno);
}

void TNetStackWindows::Connect(int handle, const std::string& ip, uint16_t port, int timeoutMs)
{
    TSocketAddress a = MakeAddress(FamilyOfText(ip), ip, port);
    // Both 0 and -1 mean a blocking connect with no limit of its own.
    if (timeoutMs == 0 || timeoutMs == -1) {
        int r;
        do
            r = connect(handle, a.Raw(), a.length);
        while (r != 0 && errno == EINTR);
        // An interrupted connect goes on in the background; EISCONN then means done.
        if (r != 0 && errno != EISCONN)
            RaiseErrno(errno);
        return;
    }
    // A timed connect: non-blocking start, wait for writability, then restore blocking.
    const int flags = fcntl(handle, F_GETFL);
    fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    int r = connect(handle, a.Raw(), a.length);
    int error = r == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        // On a timeout the original flags are restored before raising, so the socket is back in
        // blocking mode.
        if (PollOne(handle, POLLOUT, timeoutMs) == 0) {
            fcntl(handle, F_SETFL, flags);
            throw ENetConnectTimeout();
        }
        socklen_t len = sizeof error;
        // Once the socket is writable, SO_ERROR holds the connect's outcome: 0 on success,
        // otherwise the errno it failed with.
        getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len);
    }
    // Blocking mode comes back whatever the outcome; Send reads EAGAIN as a send timeout, which
    // holds only on a blocking socket.
    fcntl(handle, F_SETFL, flags);
    if (error != 0)
        RaiseErrno(error);
}

void TNetStackWindows::Listen(int handle, int backlog)
{
    if (listen(handle, backlog) != 0)
        RaiseErrno(errno);
}

int TNetStackWindows::Accept(int handle, std::string& ip, uint16_t& port)
{
    TSocketAddress a;
    int r;
    // Retried on EINTR; accept4 marks the accepted socket SOCK_CLOEXEC as it is created.
    do
        r = accept4(handle, a.Raw(), &a.length, SOCK_CLOEXEC);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        RaiseErrno(errno);
    ReadAddress(a.Raw(), ip, port);
    return r;
}

size_t TNetStackWindows::Send(int handle, std::span<const uint8_t> bytes)
{
    for (;;) {
        // MSG_NOSIGNAL: a vanished peer is an error code here, never SIGPIPE.
        const ssize_t r = send(handle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A partial count is returned as it is, and sending the rest is the caller's job.
        if (r >= 0)
            return static_cast<size_t>(r);
        // A blocking socket says "would block" only when its send timeout ran out.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            throw ENetWriteTimeout();
        if (errno != EINTR)
            RaiseErrno(errno);
    }
}

void TNetStackWindows::SetSendTimeout(int handle, int timeoutMs)
{
    timeval t{};
    // Zero or less leaves the timeval at zero, which for SO_SNDTIMEO means no limit; 2500 gives 2
    // s and 500000 µs.
    if (timeoutMs > 0) {
        t.tv_sec = timeoutMs / 1000;
        t.tv_usec = (timeoutMs % 1000) * 1000;
    }
    if (setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t) != 0)
        RaiseErrno(errno);
}

size_t TNetStackWindows::Receive(int handle, std::span<uint8_t> bytes)
{
    for (;;) {
        const ssize_t r = recv(handle, bytes.data(), bytes.size(), 0);
        // A return of 0 means the peer has closed its side, as with recv.
        if (r >= 0)
            return static_cast<size_t>(r);
        if (errno != EINTR)
            RaiseErrno(errno);
    }
}

bool TNetStackWindows::Readable(int handle, int timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = -1;
    // poll counts any event, so an error or hang-up also reads as readable, and the following
    // receive reports it.
    return PollOne(handle, POLLIN, timeoutMs) > 0;
}

void TNetStackWindows::ShutdownAndClose(int handle)
{
    // Errors are not checked here. Writing is shut down first so the peer sees an orderly end
    // before the descriptor is closed.
    shutdown(handle, SHUT_WR);
    close(handle);
}

void TNetStackWindows::ShutdownSending(int handle)
{
    if (shutdown(handle, SHUT_WR) != 0)
        RaiseErrno(errno);
}

int TNetStackWindows::PendingError(int handle)
{
    int error = 0;
    socklen_t len = sizeof error;
    // Reading SO_ERROR also clears it; when the query itself fails, its own errno is reported
    // instead.
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        error = errno;
    return error == 0 ? 0 : NetErrnoToCode(error);
}

int64_t TNetStackWindows::UnacknowledgedBytes(int handle)
{
    int queued = 0;
    // The count is what the SIOCOUTQ ioctl reports for the socket's send queue.
    if (ioctl(handle, SIOCOUTQ, &queued) != 0)
        RaiseErrno(errno);
    return queued;
}

void TNetStackWindows::SetSocketOption(int handle, int level, int option, int value)
{
    if (setsockopt(handle, level, option, &value, sizeof value) != 0)
        RaiseErrno(errno);
}

void TNetStackWindows::LocalAddress(int handle, std::string& ip, uint16_t& port)
{
    TSocketAddress a;
    // getsockname sets a.length to the real address size, and ReadAddress picks the family from
    // the address itself.
    if (getsockname(handle, a.Raw(), &a.length) != 0)
        RaiseErrno(errno);
    ReadAddress(a.Raw(), ip, port);
}

void TNetStackWindows::RemoteAddress(int handle, std::string& ip, uint16_t& port)
{
    TSocketAddress a;
    if (getpeername(handle, a.Raw(), &a.length) != 0)
        RaiseErrno(errno);
    ReadAddress(a.Raw(), ip, port);
}
