// A real FTP server standing in for the support server (pyftpdlib through
// tests/app/upload_ftpd.py): one user fwhdlx0 with the password given, the
// support folder made under its root, every command line recorded. The
// child process is stopped with the object.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class TSupportFtpServer {
public:
    ~TSupportFtpServer();
    TSupportFtpServer(const TSupportFtpServer&) = delete;
    TSupportFtpServer& operator=(const TSupportFtpServer&) = delete;

    // Null with a reason when the server cannot run here.
    // With certDir (see tests/support/TestCertificates.h) it requires TLS,
    // showing DIR/good.pem.
    static std::unique_ptr<TSupportFtpServer> Start(const std::string& password, std::string& whyNot,
                                                    const std::string& certDir = "");

    int Port() const { return port_; }
    // "127.0.0.1:port", as the registry's SupportServer names it.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The command lines received, "#connect" before each connection's.
    std::vector<std::string> Records() const;
    // The same once quits QUIT lines are in (the server may record the last
    // one after the client has gone), or after 5 s.
    std::vector<std::string> RecordsAfterQuits(int quits) const;
    int Connections() const;
    // The host path of a file the server stored in the support folder.
    std::string Stored(const std::string& name) const;

private:
    TSupportFtpServer() = default;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string root_;
};
