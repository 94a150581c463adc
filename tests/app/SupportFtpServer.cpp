/*
 * Runs a Python FTP server script as a child process and reads back what it recorded. Start checks
 * for the interpreter, makes a temporary root holding the support folder, forks the script with
 * its stdout on a pipe, and takes the port the script announces on that pipe. A port of zero or
 * less makes Start return null with a reason. Records reads the command file the script writes
 * under the root, and the other readers build on it. The destructor terminates and reaps the
 * child, then removes the root.
 */
#include "tests/app/SupportFtpServer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildPort.h"
#include "tests/support/TempFolder.h"

namespace {

// The child execs this exact path, with no PATH search, so Start checks it before forking.
constexpr const char* kPython = "/usr/bin/python3";

} // namespace

TSupportFtpServer::~TSupportFtpServer()
{
    // pid_ stays -1 when fork was never reached or failed, so no signal is sent then. waitpid
    // reaps the child so it does not linger as a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    // The error_code overload keeps a missing or half-removed root from throwing out of the
    // destructor.
    std::filesystem::remove_all(root_, ignored);
}

std::unique_ptr<TSupportFtpServer> TSupportFtpServer::Start(const std::string& password, std::string& whyNot,
                                                            const std::string& certDir)
{
    if (access(kPython, X_OK) != 0) {
        whyNot = "no /usr/bin/python3";
        return nullptr;
    }
    std::unique_ptr<TSupportFtpServer> server(new TSupportFtpServer);
    server->root_ = MakeTempFolder("vorn-support").string();
    // The upload target exists before the server starts, so the paths Stored builds point into it.
    std::filesystem::create_directories(server->root_ + "/files/public_html/ftp/soft/files/tosupport");
    const std::string script = VORN_SOURCE_DIR "/tests/app/upload_ftpd.py";
    const std::string files = server->root_ + "/files";
    const std::string record = server->root_ + "/commands";
    int out[2];
    // O_CLOEXEC keeps the read end out of the script's image. dup2 below installs the write end as
    // fd 1 without the flag.
    if (pipe2(out, O_CLOEXEC) != 0) {
        whyNot = "no pipe";
        return nullptr;
    }
    server->pid_ = fork();
    if (server->pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(null, 2);
        // Without certDir the script gets three arguments. With it, the certificate and key paths
        // follow as two more.
        if (certDir.empty()) {
            execl(kPython, kPython, script.c_str(), files.c_str(), record.c_str(), password.c_str(), nullptr);
        } else {
            const std::string cert = certDir + "/good.pem", key = certDir + "/good.key";
            execl(kPython, kPython, script.c_str(), files.c_str(), record.c_str(), password.c_str(), cert.c_str(),
                  key.c_str(), nullptr);
        }
        // Reached only when execl fails. 127 is the status a shell uses for a command that could
        // not run.
        _exit(127);
    }
    // Once the parent's write end is closed, the read sees end of file if the child exits without
    // announcing a port.
    close(out[1]);
    server->port_ = ReadAnnouncedPort(out[0]);
    // The server returned here as null is destroyed, so its destructor still stops the child and
    // removes the root.
    if (server->port_ <= 0) {
        whyNot = "pyftpdlib did not start (is python3-pyftpdlib installed?)";
        return nullptr;
    }
    return server;
}

std::vector<std::string> TSupportFtpServer::Records() const
{
    std::vector<std::string> lines;
    std::ifstream in(root_ + "/commands");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> TSupportFtpServer::RecordsAfterQuits(int quits) const
{
    // Rereads the file up to 100 times at 50 ms intervals, about 5 s in all. After that it returns
    // whatever is there, even with fewer QUIT lines.
    for (int i = 0; i < 100; ++i) {
        const auto lines = Records();
        if (std::count(lines.begin(), lines.end(), "QUIT") >= quits)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Records();
}

int TSupportFtpServer::Connections() const
{
    const auto lines = Records();
    return static_cast<int>(std::count(lines.begin(), lines.end(), "#connect"));
}

std::string TSupportFtpServer::Stored(const std::string& name) const
{
    return root_ + "/files/public_html/ftp/soft/files/tosupport/" + name;
}
