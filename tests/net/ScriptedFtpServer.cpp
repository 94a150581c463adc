/*
 * Runs a small FTP server on a background thread for tests, listening only on a loopback address.
 * The constructor opens the listener and fills Handlers with replies for a well-behaved server.
 * Start runs Serve, which accepts up to Sessions control connections one after another.
 * ServeSession reads each CR LF line, logs it under lock_, upper-cases the verb and calls the
 * matching handler, or replies 502. Data commands connect out to the address given by the last
 * PORT or EPRT. Greeting, Handlers, Listing and Sessions are read by the serving thread without
 * the lock, so set them before Start.
 */
#include "ScriptedFtpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Loopback.h"

namespace {

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a vanished peer return
// an error instead of raising SIGPIPE. An error or zero return stops the loop, and the rest is
// dropped without any report.
void SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// One command line, or false when the client closed (or 20 s passed).
bool ReadLine(int fd, std::string& pending, std::string& line)
{
    // Hands out a line already buffered in pending before reading again, so several commands that
    // arrive in one recv come back one per call. The caller must pass the same pending string on
    // every call.
    for (;;) {
        const size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            line = pending.substr(0, lf);
            // A bare LF also ends a line; the trailing CR is dropped, so "USER x\r\n" and "USER
            // x\n" give the same text.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending.erase(0, lf + 1);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        // A poll error or 20000 ms of silence ends the session, just as a close would.
        if (poll(&p, 1, 20000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

// Counts entries of /proc/self/fd whose link target starts with "socket:". Returns -1 when that
// folder cannot be opened. The directory stream's own descriptor is listed too, but it is not a
// socket.
int CountOpenSockets()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent* e = readdir(dir)) {
        char target[256];
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminator, so the length n is used, and one byte is kept spare.
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:", 0) == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

TScriptedFtpServer::TScriptedFtpServer(bool ipv6)
{
    listener_ = ipv6 ? ListenOnLoopback6(8, port_) : ListenOnLoopback(8, port_);

    // Builds a handler that sends fixed text and ignores the argument. Capturing the pointer is
    // enough because each text is a string literal that lives for the whole run.
    auto reply = [](const char* text) { return [text](TSession& s, const std::string&) { s.Send(text); }; };
    Handlers["HOST"] = reply("500 HOST not understood.\r\n");
    Handlers["USER"] = reply("331 Password required.\r\n");
    Handlers["PASS"] = reply("230 Logged in.\r\n");
    Handlers["ACCT"] = reply("230 Account accepted.\r\n");
    // A multi-line reply: "211-" opens it, the indented lines list features, and "211 " closes it.
    Handlers["FEAT"] = reply("211-Features:\r\n SIZE\r\n211 End\r\n");
    Handlers["SYST"] = reply("215 UNIX Type: L8\r\n");
    Handlers["TYPE"] = reply("200 Type set.\r\n");
    Handlers["CWD"] = reply("250 Directory changed.\r\n");
    Handlers["PWD"] = reply("257 \"/public_html/ftp/soft/files/tosupport\" is current.\r\n");
    Handlers["PORT"] = [](TSession& s, const std::string& arg) {
        int h[6] = {};
        if (std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]) != 6) {
            s.Send("501 Bad PORT.\r\n");
            return;
        }
        s.portAddress = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." +
                        std::to_string(h[3]);
        s.portNumber = h[4] * 256 + h[5];
        s.Send("200 PORT ok.\r\n");
    };
    Handlers["EPRT"] = [](TSession& s, const std::string& arg) {
        // |family|address|port|
        const size_t a = arg.find('|', 1), b = arg.find('|', a + 1);
        if (arg.size() < 6 || a == std::string::npos || b == std::string::npos) {
            s.Send("501 Bad EPRT.\r\n");
            return;
        }
        s.portAddress = arg.substr(a + 1, b - a - 1);
        s.portNumber = std::atoi(arg.c_str() + b + 1);
        s.Send("200 EPRT ok.\r\n");
    };
    // All three verbs send the same Listing text, whatever the argument.
    Handlers["LIST"] = SendListing;
    Handlers["NLST"] = SendListing;
    Handlers["MLSD"] = SendListing;
    Handlers["STOR"] = ReceiveFile;
    Handlers["APPE"] = ReceiveFile;
    // Sets closed, which ServeSession checks before it reads another line.
    Handlers["QUIT"] = [](TSession& s, const std::string&) {
        s.Send("221 Bye.\r\n");
        s.Close();
    };
}

// Join waits for Serve first, so the listener is never closed under a pending poll. With no
// client, this can block for Serve's 20 s accept wait.
TScriptedFtpServer::~TScriptedFtpServer()
{
    Join();
    if (listener_ >= 0)
        close(listener_);
}

// Call at most once per object: assigning to a std::thread that is still joinable calls
// std::terminate.
void TScriptedFtpServer::Start()
{
    thread_ = std::thread([this] { Serve(); });
}

// Blocks until Serve returns, which happens after Sessions connections or a 20 s wait with no
// client. It then closes the listener so later connects fail. Repeated calls do nothing more.
void TScriptedFtpServer::Join()
{
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
}

// Returns a copy taken under lock_, so a test can read it while the serving thread still appends.
std::vector<std::string> TScriptedFtpServer::Commands() const
{
    std::lock_guard guard(lock_);
    return commands_;
}

std::vector<std::string> TScriptedFtpServer::Stored() const
{
    std::lock_guard guard(lock_);
    return stored_;
}

// Sessions run strictly one after another, and a second client waits in the backlog until the
// first session ends. An accept failure or 20 s with no connection ends serving early.
void TScriptedFtpServer::Serve()
{
    for (int i = 0; i < Sessions; ++i) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            return;
        const int control = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0)
            return;
        ServeSession(control);
        close(control);
    }
}

void TScriptedFtpServer::ServeSession(int control)
{
    // Port address and data socket belong to this connection only; each new control connection
    // starts without them.
    TSession session(*this);
    session.control = control;
    session.Send(Greeting);
    std::string pending, line;
    // closed is tested before reading, so QUIT ends the loop without waiting for another line.
    while (!session.closed && ReadLine(control, pending, line)) {
        {
            // Every line is logged before dispatch, in arrival order, including unknown verbs and
            // empty lines.
            std::lock_guard guard(lock_);
            commands_.push_back(line);
        }
        const size_t space = line.find(' ');
        // With no space, substr up to npos takes the whole line as the verb and the argument is
        // empty. Only the verb is upper-cased, so "user Bob" reaches USER with "Bob".
        std::string verb = line.substr(0, space);
        for (char& c : verb)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        const auto handler = Handlers.find(verb);
        if (handler != Handlers.end())
            handler->second(session, argument);
        else
            session.Send("502 Command not implemented.\r\n");
    }
    // A handler may leave a data connection open; it is closed here, before the caller closes the
    // control socket.
    session.CloseData();
}

// The 150 reply goes out before the connect, so on failure the client sees 150 followed by 425.
void TScriptedFtpServer::SendListing(TSession& s, const std::string&)
{
    s.Send("150 Opening data connection.\r\n");
    if (!s.OpenData()) {
        s.Send("425 Can't open data connection.\r\n");
        return;
    }
    s.SendData(s.server.Listing);
    s.CloseData();
    s.Send("226 Transfer complete.\r\n");
}

// Reads until the client closes the data connection or stays silent for 20 s. A connected upload
// with no bytes stores "", but a failed connect stores nothing.
void TScriptedFtpServer::ReceiveFile(TSession& s, const std::string&)
{
    s.Send("150 Ok to send data.\r\n");
    if (!s.OpenData()) {
        s.Send("425 Can't open data connection.\r\n");
        return;
    }
    const std::string bytes = s.ReceiveData();
    s.CloseData();
    {
        std::lock_guard guard(s.server.lock_);
        s.server.stored_.push_back(bytes);
    }
    s.Send("226 Transfer complete.\r\n");
}

void TScriptedFtpServer::TSession::Send(const std::string& raw) { SendAll(control, raw); }

// Picks the family from the address text: any ':' means IPv6, as EPRT may give, and otherwise it
// is the IPv4 dotted quad. from is used only on the IPv4 path. Any earlier data socket is closed
// first so repeated commands hold only one.
bool TScriptedFtpServer::TSession::OpenData(const std::string& from)
{
    CloseData();
    if (portAddress.find(':') != std::string::npos) {
        data = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(portNumber));
        inet_pton(AF_INET6, portAddress.c_str(), &a.sin6_addr);
        if (connect(data, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            CloseData();
            return false;
        }
        return true;
    }
    data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding a source address chooses which local address the client sees the connection come
    // from.
    if (!from.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        if (bind(data, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            CloseData();
            return false;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(portNumber));
    inet_pton(AF_INET, portAddress.c_str(), &a.sin_addr);
    if (connect(data, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        CloseData();
        return false;
    }
    return true;
}

void TScriptedFtpServer::TSession::SendData(const std::string& bytes) { SendAll(data, bytes); }

// Each recv asks for no more than what is left, so the result never exceeds most. It stops on
// close, error or 20 s of silence. The default npos reads until close.
std::string TScriptedFtpServer::TSession::ReceiveData(size_t most)
{
    std::string out;
    char buffer[65536];
    while (out.size() < most) {
        pollfd p{data, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break;
        const ssize_t n = recv(data, buffer, std::min(sizeof buffer, most - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Can be called repeatedly; -1 marks that no data socket is open.
void TScriptedFtpServer::TSession::CloseData()
{
    if (data >= 0) {
        close(data);
        data = -1;
    }
}
