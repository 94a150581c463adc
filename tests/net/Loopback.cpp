/*
 * Opens TCP sockets on the loopback address for tests. Binding to port 0 lets the kernel choose a
 * port, which getsockname then reads back into the caller's port argument. ListenOnLoopback builds
 * on BindLoopback. FreeLoopbackPort binds and closes at once only to learn a port number.
 * LoopbackAccepts probes a port by connecting to it.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 asks the kernel to choose; any other value is converted to network byte order.
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to 127.0.0.1 at a port the system picks, or -1.
int BindLoopback(int& port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = LoopbackAddress(0);
    socklen_t len = sizeof a;
    // The chosen port is only known after bind, through getsockname. On either failure the socket
    // is closed and port is left unchanged.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

} // namespace

int ListenOnLoopback(int backlog, int& port)
{
    const int s = BindLoopback(port);
    // When BindLoopback failed, s is already -1, so listen is skipped and -1 is returned as is.
    if (s >= 0 && listen(s, backlog) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int ListenOnLoopback6(int backlog, int& port)
{
    const int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a;
    // sin6_port stays 0 from the zeroed struct, so here too the kernel picks the port.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    port = ntohs(a.sin6_port);
    return s;
}

int FreeLoopbackPort()
{
    int port = 0;
    // If binding fails, port keeps its initial 0, and that is what the caller gets.
    const int s = BindLoopback(port);
    if (s >= 0)
        close(s);
    return port;
}

bool LoopbackAccepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = LoopbackAddress(port);
    const bool ok = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}
