// vornftp: a small diagnostic FTP client for support staff and for users
// behind a firewall. It runs the same client the upload uses, so a failure
// here shows the same message the program would report.
//
//   vornftp [--port N] [--verbose] [--tls explicit|required|implicit] [--ca-file FILE]
//           HOST USER PASSWORD (pwd | list DIR | put LOCAL REMOTE | get REMOTE LOCAL)
//
// --tls explicit goes on in clear when the server refuses TLS; required
// stops before the login; implicit speaks TLS from the first byte (port 990
// unless --port says otherwise). The server's certificate is checked against
// the system's certificate authorities or those of --ca-file.
// HOST may be an IPv6 address (::1 or [::1]).
// A PASSWORD of "-" is taken from $VORNFTP_PASSWORD or, without it, asked
// for on the terminal without echo: an argument is visible to every local
// user in the process list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "net/Errors.h"
#include "net/FtpClient.h"
#include "platform/FileStream.h"
#include "VornVersion.h"

namespace {

const char* const kHelp = "Usage:\n"
                          "  vornftp [OPTIONS] HOST USER PASSWORD pwd\n"
                          "  vornftp [OPTIONS] HOST USER PASSWORD list DIR\n"
                          "  vornftp [OPTIONS] HOST USER PASSWORD put LOCAL REMOTE\n"
                          "  vornftp [OPTIONS] HOST USER PASSWORD get REMOTE LOCAL\n"
                          "  vornftp --help | --version\n"
                          "\n"
                          "Logs in to the FTP server HOST as USER with the client the upload to support\n"
                          "uses, then prints the current folder (pwd), lists DIR (list), sends the file\n"
                          "LOCAL as REMOTE in binary (put) or fetches REMOTE into LOCAL (get; LOCAL is\n"
                          "written only once the server confirmed the whole transfer), and logs out.\n"
                          "\n"
                          "HOST      a name, an IPv4 address or an IPv6 address (::1 or [::1]).\n"
                          "PASSWORD  the password; - takes it from $VORNFTP_PASSWORD or asks for it on\n"
                          "          the terminal without echo (an argument is visible to every local\n"
                          "          user in the process list).\n"
                          "--port N  the server's port (21; 990 with --tls implicit).\n"
                          "--tls MODE\n"
                          "          FTP over TLS: explicit (AUTH TLS, in clear if the server has no\n"
                          "          TLS), required (AUTH TLS or nothing is sent) or implicit (TLS from\n"
                          "          the first byte). The server's certificate is checked against the\n"
                          "          system's store and the host name.\n"
                          "--ca-file FILE\n"
                          "          check the server's certificate against the CA certificates in FILE.\n"
                          "--verbose print the dialogue with the server on standard error, the password\n"
                          "          hidden, and the TLS version, cipher and session resumption.\n"
                          "--help    print this text.\n"
                          "--version print the program's version.\n"
                          "\n"
                          "Exit status: 0 done; 1 the server or the connection failed (the client's\n"
                          "message on standard error); 2 the command line was wrong.\n";

int Usage()
{
    std::fprintf(stderr, "usage: vornftp [--port N] [--verbose] [--tls explicit|required|implicit] [--ca-file FILE]\n"
                         "               HOST USER PASSWORD (pwd | list DIR | put LOCAL REMOTE | get REMOTE LOCAL)\n"
                         "       PASSWORD - reads $VORNFTP_PASSWORD, or asks on the terminal\n");
    return 2;
}

// Messages of reply errors end in CR LF per line; print them as plain lines.
std::string Printable(std::string message)
{
    std::string out;
    for (const char c : message)
        if (c != '\r')
            out += c;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The text with every occurrence of the password hidden: servers echo it
// in replies and messages too, not only the PASS line shows it.
std::string Masked(std::string text, const std::string& password)
{
    if (text.rfind("PASS ", 0) == 0)
        return "PASS ****";
    if (password.empty())
        return text;
    for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 4))
        text.replace(at, password.size(), "****");
    return text;
}

// Fetches into LOCAL.part and renames it over LOCAL only when the server
// confirmed the whole transfer: a broken one leaves no partial file behind.
void Fetch(TNetFTP& ftp, const std::string& remote, const std::string& local)
{
    const std::string part = local + ".part";
    try {
        {
            THostFileStream file(part, fmCreate);
            ftp.Get(remote, file);
        }
        std::filesystem::rename(part, local);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        throw;
    }
}

// Asks on the controlling terminal with echo off; none without a terminal.
std::optional<std::string> AskPassword()
{
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    termios saved{};
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    const char prompt[] = "Password: ";
    [[maybe_unused]] const ssize_t shown = write(tty, prompt, sizeof prompt - 1);
    std::string password;
    char c;
    while (read(tty, &c, 1) == 1 && c != '\n')
        password += c;
    if (isTerminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    close(tty);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    int port = 0;
    bool verbose = false;
    TNetUseTLS tls = utNoTLSSupport;
    std::string caFile;
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("vornftp %s\n", kVornVersion);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {
            verbose = true;
        } else if (a == "--tls") {
            const std::string mode = ++i < argc ? argv[i] : "";
            if (mode == "explicit")
                tls = utUseExplicitTLS;
            else if (mode == "required")
                tls = utUseRequireTLS;
            else if (mode == "implicit")
                tls = utUseImplicitTLS;
            else
                return Usage();
        } else if (a == "--ca-file") {
            if (++i >= argc)
                return Usage();
            caFile = argv[i];
        } else if (a == "--port") {
            if (++i >= argc)
                return Usage();
            char* end = nullptr;
            const long value = std::strtol(argv[i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || value < 1 || value > 65535)
                return Usage();
            port = static_cast<int>(value);
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 4)
        return Usage();
    const std::string& command = args[3];
    if (!((command == "pwd" && args.size() == 4) || (command == "list" && args.size() == 5) ||
          ((command == "put" || command == "get") && args.size() == 6)))
        return Usage();

    TNetFTP ftp;
    ftp.Host = args[0];
    // An IPv6 address, bare or in brackets ("::1", "[::1]").
    if (ftp.Host.size() > 2 && ftp.Host.front() == '[' && ftp.Host.back() == ']')
        ftp.Host = ftp.Host.substr(1, ftp.Host.size() - 2);
    if (ftp.Host.find(':') != std::string::npos)
        ftp.IPVersion = Net_IPv6;
    ftp.SetUseTLS(tls);
    ftp.CAFile = caFile;
    if (port != 0)
        ftp.Port = static_cast<uint16_t>(port);
    ftp.Username = args[1];
    ftp.Password = args[2];
    if (ftp.Password == "-") {
        if (const char* fromEnvironment = std::getenv("VORNFTP_PASSWORD")) {
            ftp.Password = fromEnvironment;
        } else if (auto asked = AskPassword()) {
            ftp.Password = *asked;
        } else {
            std::fprintf(stderr, "vornftp: no password: set VORNFTP_PASSWORD or run on a terminal\n");
            return 2;
        }
    }
    if (verbose) {
        // The password never reaches the screen.
        ftp.OnCommandSent = [&ftp](const std::string& line) {
            std::fprintf(stderr, "> %s\n", Masked(line, ftp.Password).c_str());
        };
        ftp.OnReplyRead = [&ftp](const TNetReply& reply) {
            for (const auto& line : reply.FormattedReply())
                std::fprintf(stderr, "< %s\n", Masked(line, ftp.Password).c_str());
        };
        ftp.OnTLSNegotiated = [](const std::string& text) { std::fprintf(stderr, "* TLS %s\n", text.c_str()); };
    }
    int status = 0;
    try {
        ftp.Connect();
        if (command == "pwd") {
            std::printf("%s\n", ftp.CurrentDir().c_str());
        } else if (command == "list") {
            std::vector<std::string> lines;
            ftp.List(&lines, args[4], true);
            for (const auto& line : lines)
                std::printf("%s\n", line.c_str());
        } else if (command == "put") {
            ftp.SetTransferType(ftBinary);
            ftp.Put(args[4], args[5], false);
        } else {
            ftp.SetTransferType(ftBinary);
            Fetch(ftp, args[4], args[5]);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "vornftp: %s\n", Masked(Printable(e.Message()), ftp.Password).c_str());
        status = 1;
    } catch (const std::filesystem::filesystem_error& e) {
        std::fprintf(stderr, "vornftp: %s\n", e.what());
        status = 1;
    }
    try {
        ftp.Disconnect(true);
    } catch (const Exception& e) {
        if (status == 0)
            std::fprintf(stderr, "vornftp: %s\n", Masked(Printable(e.Message()), ftp.Password).c_str());
        status = 1;
    }
    std::fflush(stdout);
    return status;
}
