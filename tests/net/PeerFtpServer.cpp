/*
 * Starts real FTP servers as child processes for tests, and stops them when the owning object is
 * destroyed. pyftpdlib runs through a Python script that announces its port over a pipe. vsftpd
 * gets a written config file naming a port chosen in advance, and is polled until it accepts
 * connections. Every start function returns null and sets whyNot when the server cannot run. Side
 * files are named root plus a suffix, and TTempFolder's destructor removes those same suffixes
 * next to its own path.
 */
#include "PeerFtpServer.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Loopback.h"
#include "tests/support/ChildPort.h"
#include "tests/support/TempFolder.h"

namespace {

// argv points into the strings of args and is built before fork. In the child, stdin and stderr go
// to /dev/null, and stdout goes to stdoutFd or /dev/null when stdoutFd is negative. The parent
// gets the child's pid.
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, const std::string& opensslConf = {})
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
        dup2(null, 2);
        if (!opensslConf.empty())
            setenv("OPENSSL_CONF", opensslConf.c_str(), 1);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit keeps the forked copy from running the parent's
        // exit handlers, and the status 127 marks the failed start.
        _exit(127);
    }
    return pid;
}

} // namespace

TPeerFtpServer::~TPeerFtpServer()
{
    // pid_ is -1 when nothing was spawned or the child was already reaped. waitpid collects the
    // stopped child so no zombie remains.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::unique_ptr<TPeerFtpServer> TPeerFtpServer::StartPyftpdlib(const std::string& root, std::string& whyNot)
{
    return StartPyftpdlibWith(root, {}, whyNot);
}

std::unique_ptr<TPeerFtpServer> TPeerFtpServer::StartPyftpdlibTLS(const std::string& root, const std::string& certDir,
                                                                  std::string& whyNot)
{
    // The certificate and key paths become extra command-line arguments of the script.
    return StartPyftpdlibWith(root, {certDir + "/good.pem", certDir + "/good.key"}, whyNot);
}

std::unique_ptr<TPeerFtpServer>
TPeerFtpServer::StartPyftpdlibWith(const std::string& root, const std::vector<std::string>& extra, std::string& whyNot)
{
    const std::string python = "/usr/bin/python3";
    if (access(python.c_str(), X_OK) != 0) {
        whyNot = "no /usr/bin/python3";
        return nullptr;
    }
    std::unique_ptr<TPeerFtpServer> server(new TPeerFtpServer);
    server->User = "fwhdlx0";
    server->Password = "secret";
    server->RecordFile = root + ".commands";
    // Removes any previous record file so commands from an earlier run do not mix in.
    std::remove(server->RecordFile.c_str());
    int out[2];
    // Both ends close on exec. dup2 in the child clears that flag on the copy at fd 1, so only
    // stdout survives into the script.
    if (pipe2(out, O_CLOEXEC) != 0) {
        whyNot = "no pipe";
        return nullptr;
    }
    std::vector<std::string> args{python, VORN_SOURCE_DIR "/tests/net/peer_ftpd.py", root, server->RecordFile};
    args.insert(args.end(), extra.begin(), extra.end());
    server->pid_ = Spawn(args, out[1]);
    // The parent drops its write end, so reading sees end of file if the child exits without
    // announcing a port.
    close(out[1]);
    server->port_ = ReadAnnouncedPort(out[0]);
    // A port of 0 or less counts as failure. Returning null destroys server, whose destructor
    // stops a child that is still running.
    if (server->port_ <= 0) {
        whyNot = extra.empty()
                     ? "pyftpdlib did not start (is python3-pyftpdlib installed?)"
                     : "pyftpdlib did not start with TLS (are python3-pyftpdlib and python3-openssl installed?)";
        return nullptr;
    }
    return server;
}

std::unique_ptr<TPeerFtpServer> TPeerFtpServer::StartVsftpd(const std::string& root, std::string& whyNot)
{
    return StartVsftpdWith(root, {}, {}, whyNot);
}

std::unique_ptr<TPeerFtpServer> TPeerFtpServer::StartVsftpdTLS(const std::string& root, const std::string& certDir,
                                                               TTlsMode mode, std::string& whyNot)
{
    // The strict settings: TLS for logins and data of every user, and data
    // connections that must resume the control connection's session.
    std::string config = "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_data_ssl=YES\nforce_anon_logins_ssl=YES\n"
                         "force_local_data_ssl=YES\nforce_local_logins_ssl=YES\nrequire_ssl_reuse=YES\n"
                         "strict_ssl_read_eof=YES\nssl_ciphers=HIGH\nrsa_cert_file=" +
                         certDir + "/good.pem\nrsa_private_key_file=" + certDir + "/good.key\n";
    if (mode == tlsImplicit)
        config += "implicit_ssl=YES\n";
    std::string opensslConf;
    // This file reaches vsftpd through the OPENSSL_CONF variable that Spawn sets in the child.
    if (mode == tlsExplicitUpTo12) {
        // The server has no setting of its own for the highest version.
        opensslConf = root + ".openssl.cnf";
        std::ofstream(opensslConf) << "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\n"
                                      "system_default = limits\n[limits]\nMaxProtocol = TLSv1.2\n";
    }
    return StartVsftpdWith(root, config, opensslConf, whyNot);
}

std::unique_ptr<TPeerFtpServer> TPeerFtpServer::StartVsftpdWith(const std::string& root, const std::string& extraConfig,
                                                                const std::string& opensslConf, std::string& whyNot)
{
    const std::string vsftpd = "/usr/sbin/vsftpd";
    if (access(vsftpd.c_str(), X_OK) != 0) {
        whyNot = "no /usr/sbin/vsftpd";
        return nullptr;
    }
    std::unique_ptr<TPeerFtpServer> server(new TPeerFtpServer);
    server->User = "anonymous";
    server->Password = "test@example.com";
    // The port is chosen before launch because it has to be written into the config file.
    server->port_ = FreeLoopbackPort();
    std::filesystem::create_directories(root + ".empty");
    const std::string config = root + ".conf";
    {
        std::ofstream c(config);
        // Runs as the launching user: no chroot, no privilege change, so it
        // works without a dedicated account; the root is the login folder.
        c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << server->port_
          << "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\nlocal_enable=NO\n"
             "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
             "anon_root="
          << root
          << "\nno_anon_password=YES\nconnect_from_port_20=NO\nport_enable=YES\npasv_enable=NO\n"
             "seccomp_sandbox=NO\nsecure_chroot_dir="
          << root << ".empty\nxferlog_enable=NO\nanon_umask=022\n"
          << extraConfig;
    }
    server->pid_ = Spawn({vsftpd, config}, -1, opensslConf);
    // Up to 60 tries, 50 ms apart: about three seconds plus the time each connect takes.
    for (int i = 0; i < 60; ++i) {
        if (LoopbackAccepts(server->port_))
            return server;
        int status = 0;
        if (waitpid(server->pid_, &status, WNOHANG) == server->pid_) {
            // The child has exited and been reaped, so pid_ is cleared to stop the destructor from
            // signalling or waiting on it again.
            server->pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached on timeout or early exit. The returned null destroys server, which stops a child
    // that is still running.
    whyNot = "vsftpd did not start on 127.0.0.1 (it needs to run as root here)";
    return nullptr;
}

TTempFolder::TTempFolder()
{
    path_ = MakeTempFolder("vorn-ftp").string();
    // The servers write as other users in some setups.
    std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TTempFolder::~TTempFolder()
{
    // The error_code overloads keep the destructor from throwing when a path does not exist.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    for (const char* suffix : {".commands", ".conf", ".empty", ".openssl.cnf"})
        std::filesystem::remove_all(path_ + suffix, ignored);
}
