// FTP over TLS against real servers on loopback (the strict peer server
// with its TLS 1.3 and TLS 1.2 setups and implicit TLS, and the Python peer
// server), a relay that records the wire, and a probe server that misbehaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Loopback.h"
#include "PeerFtpServer.h"
#include "net/Errors.h"
#include "net/FtpClient.h"
#include "platform/FileStream.h"
#include "tests/support/ChildPort.h"
#include "tests/support/FileContents.h"

namespace {

std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The client for a TLS server at 127.0.0.1:port, trusting the test CA and
// keeping every handshake's note.
void Configure(TNetFTP& ftp, int port, TNetUseTLS use, std::vector<std::string>& notes)
{
    ftp.Host = "127.0.0.1";
    ftp.SetUseTLS(use);
    ftp.Port = static_cast<uint16_t>(port);
    // The CA comes from the test certificates, so the server's certificate must chain to it; no
    // other trust store is set here.
    ftp.CAFile = TTestCertificates::Get().CA();
    ftp.SetReadTimeout(10000);
    ftp.ListenTimeout = 10000;
    // The callback holds a reference to notes, so each test declares its notes before the client
    // and the vector outlives every call.
    ftp.OnTLSNegotiated = [&notes](const std::string& text) { notes.push_back(text); };
}

// One row per server setup: how to start it, which TLS mode the client asks for, the protocol
// version expected in the first handshake note, and the upload size.
struct TTlsPeer {
    const char* name;
    // Null for the Python peer server.
    std::optional<TPeerFtpServer::TTlsMode> vsftpdMode;
    TNetUseTLS use;
    const char* version;
    size_t bigFile;
};

const TTlsPeer kTlsPeers[] = {
    {"vsftpd_tls13", TPeerFtpServer::tlsExplicit, utUseRequireTLS, "TLSv1.3", 10 << 20},
    {"vsftpd_tls12", TPeerFtpServer::tlsExplicitUpTo12, utUseRequireTLS, "TLSv1.2", 10 << 20},
    {"vsftpd_implicit", TPeerFtpServer::tlsImplicit, utUseImplicitTLS, "TLSv1.3", 10 << 20},
    // Python is slow: a smaller file shows the same.
    {"pyftpdlib_tls", std::nullopt, utUseExplicitTLS, "TLSv1.3", 1 << 20},
};

// Counts notes that contain part at least once, not occurrences: a note holding it twice adds one.
size_t CountContaining(const std::vector<std::string>& notes, const std::string& part)
{
    return static_cast<size_t>(std::count_if(notes.begin(), notes.end(),
                                             [&](const std::string& n) { return n.find(part) != std::string::npos; }));
}

} // namespace

class NetFTPTLSPeer : public testing::TestWithParam<TTlsPeer> { };

// A large upload byte-exact, then many more data connections in the same
// session, each resuming the control connection's session (the strict
// server refuses any that does not), and the file fetched back.
TEST_P(NetFTPTLSPeer, UploadThenManyResumedDataConnections)
{
    const auto& certs = TTestCertificates::Get();
    // Without the test certificates no TLS server can start, so the test is skipped, not failed.
    if (certs.Dir().empty())
        GTEST_SKIP() << certs.WhyNot();
    TTempFolder root;
    std::string whyNot;
    const auto& peer = GetParam();
    // A set strict-server mode starts that server with it; an empty one starts the Python server,
    // which takes no mode.
    const auto server = peer.vsftpdMode
                            ? TPeerFtpServer::StartVsftpdTLS(root.Path(), certs.Dir(), *peer.vsftpdMode, whyNot)
                            : TPeerFtpServer::StartPyftpdlibTLS(root.Path(), certs.Dir(), whyNot);
    // A server that cannot be started here, such as a missing program, skips this row with its
    // reason.
    if (!server)
        GTEST_SKIP() << peer.name << ": " << whyNot;

    std::vector<std::string> notes;
    TNetFTP ftp;
    Configure(ftp, server->Port(), peer.use, notes);
    ftp.Username = server->User;
    ftp.Password = server->Password;
    ftp.Connect();
    ASSERT_TRUE(ftp.TLSInUse());
    EXPECT_EQ(ftp.DataPortProtection, ftpdpsPrivate);
    // The first note comes from the control connection's handshake, made before any data
    // connection opens.
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.front().find(std::string("control connection: ") + peer.version), std::string::npos)
        << notes.front();

    // A fixed seed (26) makes the data reproducible, so a failing run can be repeated byte for
    // byte.
    const std::string big = RandomBytes(peer.bigFile, 26);
    // The source file sits next to the served folder, not inside it, so the server's folder holds
    // only what is uploaded.
    WriteFile(root.Path() + ".big", big);
    ftp.SetTransferType(ftBinary);
    ftp.Put(root.Path() + ".big", "big.bin");
    // Compares the server's stored copy directly with the generated bytes, so any corruption in
    // transit shows here.
    EXPECT_TRUE(ReadFileText(root.Path() + "/big.bin") == big);

    // Even i lists the folder, odd i uploads, giving 10 listings and 10 uploads; with the big
    // upload and the final fetch that makes 1 + 20 + 1 = 22 data connections, the count checked at
    // the end.
    for (int i = 0; i < 20; ++i) {
        if (i % 2 == 0) {
            std::vector<std::string> lines;
            ftp.List(&lines, "", true);
            // The listing cannot be empty: big.bin is already in the folder.
            EXPECT_FALSE(lines.empty());
        } else {
            // Odd i gives sizes 1001 to 1019, each seeded by i, so every upload differs from the
            // others.
            const std::string small = RandomBytes(1000 + i, static_cast<unsigned>(i));
            TMemoryStream source;
            source.WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(small.data()), small.size()));
            ftp.SetTransferType(ftBinary);
            ftp.Put(source, "small" + std::to_string(i));
            EXPECT_TRUE(ReadFileText(root.Path() + "/small" + std::to_string(i)) == small) << i;
        }
    }
    TMemoryStream fetched;
    ftp.Get("big.bin", fetched);
    EXPECT_TRUE(std::string(fetched.Bytes().begin(), fetched.Bytes().end()) == big);
    ftp.Disconnect(true);
    std::remove((root.Path() + ".big").c_str());

    // One note per data connection and each of them resumed: 22 of each, as counted at the loop.
    EXPECT_EQ(CountContaining(notes, "data connection: "), 22u);
    EXPECT_EQ(CountContaining(notes, "session resumed"), 22u);
}

// Each instance is named after its row, so a failure names the server setup.
INSTANTIATE_TEST_SUITE_P(Servers, NetFTPTLSPeer, testing::ValuesIn(kTlsPeers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the wire

namespace {

// Makes a TCP socket with SO_REUSEADDR bound to ip:port (0 lets the kernel pick) and returns -1
// when binding fails, for example on a loopback address the host lacks.
int BoundSocket(const char* ip, int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Reads the bound port back with getsockname; after binding port 0 this is the only way to learn
// it.
int PortOf(int s)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Forwards each connection made to listenIp:listenPort to targetIp:targetPort
// (connecting from sourceIp) and records every byte that passes, both ways.
class TRecordingRelay {
public:
    // The thread starts only when both binding and listening succeed, and Ok reports exactly that;
    // recording and lock are shared with the caller and may be shared by several relays, so they
    // must outlive this one.
    TRecordingRelay(const char* listenIp, int listenPort, const char* sourceIp, const char* targetIp, int targetPort,
                    std::string& recording, std::mutex& lock)
        : source_(sourceIp), target_(targetIp), targetPort_(targetPort), recording_(recording), lock_(lock)
    {
        listener_ = BoundSocket(listenIp, listenPort);
        if (listener_ >= 0 && listen(listener_, 4) == 0)
            thread_ = std::thread([this] { Run(); });
    }
    // Run checks stop_ at least every 50 ms (its poll timeout), so the join returns soon; the
    // listener is closed only after the join, so the thread never polls a closed descriptor.
    ~TRecordingRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            close(listener_);
    }
    bool Ok() const { return thread_.joinable(); }
    int Port() const { return PortOf(listener_); }

private:
    // Each round rebuilds the poll list: index 0 is the listener and pair i sits at 1 + 2i
    // (accepted side) and 2 + 2i (outgoing side).
    void Run()
    {
        std::vector<std::pair<int, int>> pairs;
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& [a, b] : pairs) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            // A new connection ends the round; poll is level-triggered, so data waiting on
            // existing pairs is read in the next round.
            if (fds[0].revents & POLLIN) {
                const int in = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // Binding the outgoing socket to source_ makes the target see the connection come
                // from that address, not from the client's.
                const int out = BoundSocket(source_, 0);
                sockaddr_in t{};
                t.sin_family = AF_INET;
                t.sin_port = htons(static_cast<uint16_t>(targetPort_));
                inet_pton(AF_INET, target_, &t.sin_addr);
                if (in >= 0 && out >= 0 && connect(out, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0) {
                    pairs.emplace_back(in, out);
                } else {
                    close(in);
                    close(out);
                }
                continue;
            }
            for (size_t i = 0; i < pairs.size(); ++i) {
                auto& [a, b] = pairs[i];
                for (int side = 0; side < 2; ++side) {
                    const pollfd& p = fds[1 + 2 * i + side];
                    // POLLHUP and POLLERR also lead to recv, whose zero or negative result is what
                    // marks a side as ended.
                    if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const int from = side == 0 ? a : b;
                    const int to = side == 0 ? b : a;
                    char buffer[65536];
                    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
                    // One side ending only half-closes the other (SHUT_WR), so the reply still in
                    // flight the other way keeps passing; e.g. the client closes, the server still
                    // sends its closing reply, then ends too.
                    if (got <= 0) {
                        shutdown(to, SHUT_WR);
                        // Both directions ended: the pair is done.
                        closedHalves_.insert(from);
                        if (closedHalves_.count(to)) {
                            closedHalves_.erase(a);
                            closedHalves_.erase(b);
                            close(a);
                            close(b);
                            a = b = -1;
                            // Both descriptors are now -1, so the other side's slot of this pair
                            // must not be read; the pair is dropped below.
                            break;
                        }
                        continue;
                    }
                    {
                        // Both relays in the test append to the same string from their own
                        // threads.
                        const std::lock_guard guard(lock_);
                        recording_.append(buffer, static_cast<size_t>(got));
                    }
                    // send may take fewer bytes than asked, so it loops; MSG_NOSIGNAL turns a
                    // write to a closed peer into an error instead of a SIGPIPE that would end the
                    // test process.
                    for (ssize_t sent = 0; sent < got;) {
                        const ssize_t n = send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
                        if (n <= 0)
                            break;
                        sent += n;
                    }
                }
            }
            // Closed pairs are removed only after the scan, so the pollfd indices stay aligned
            // with pairs throughout it.
            std::erase_if(pairs, [](const auto& p) { return p.first < 0; });
        }
        for (const auto& [a, b] : pairs) {
            close(a);
            close(b);
        }
    }

    const char* source_;
    const char* target_;
    int targetPort_;
    std::string& recording_;
    std::mutex& lock_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    // Descriptors whose read side has ended; both of a pair's entries are erased when it closes,
    // so a later connection reusing a number does not look half-closed.
    std::set<int> closedHalves_;
    std::thread thread_;
};

} // namespace

// Control and data connection both pass a relay that records them: no 4 KiB
// run of the uploaded file may be in the recording. (Any such run holds a
// whole 2 KiB-aligned block of the file, so looking for those suffices.)
TEST(NetFTPTLS, UploadedBytesNeverInClearOnTheWire)
{
    const auto& certs = TTestCertificates::Get();
    if (certs.Dir().empty())
        GTEST_SKIP() << certs.WhyNot();
    TTempFolder root;
    std::string whyNot;
    const auto server = TPeerFtpServer::StartVsftpdTLS(root.Path(), certs.Dir(), TPeerFtpServer::tlsExplicit, whyNot);
    if (!server)
        GTEST_SKIP() << whyNot;

    // The client at 127.0.0.3 talks to the relay at 127.0.0.2, which reaches
    // the server from 127.0.0.4; the client announces 127.0.0.4 (the server
    // takes only its control peer's address), where the data relay passes
    // the server's connection on to the client's listener.
    std::string recording;
    std::mutex lock;
    const int dataPort = FreeLoopbackPort();
    TRecordingRelay control("127.0.0.2", 0, "127.0.0.4", "127.0.0.1", server->Port(), recording, lock);
    TRecordingRelay data("127.0.0.4", dataPort, "127.0.0.2", "127.0.0.3", dataPort, recording, lock);
    if (!control.Ok() || !data.Ok())
        GTEST_SKIP() << "no 127.0.0.2-4 loopback addresses here";

    std::vector<std::string> notes;
    TNetFTP ftp;
    Configure(ftp, control.Port(), utUseRequireTLS, notes);
    ftp.Host = "127.0.0.2";
    ftp.BoundIP = "127.0.0.3";
    // DataPort must equal the port the data relay listens on, since the announced port is where
    // the server connects.
    ftp.DataPort = static_cast<uint16_t>(dataPort);
    ftp.ExternalIP = "127.0.0.4";
    ftp.Username = server->User;
    ftp.Password = server->Password;
    // 256 KiB from seed 4217, split below into 128 blocks of 2048 bytes.
    const std::string file = RandomBytes(256 << 10, 4217);
    WriteFile(root.Path() + ".upload", file);
    ftp.Connect();
    ftp.SetTransferType(ftBinary);
    ftp.Put(root.Path() + ".upload", "secret.bin");
    ftp.Disconnect(true);
    std::remove((root.Path() + ".upload").c_str());
    EXPECT_TRUE(ReadFileText(root.Path() + "/secret.bin") == file);

    // The relays run until the end of the test, so reading the recording still takes the lock.
    const std::lock_guard guard(lock);
    // A recording longer than the file shows the upload passed the relay at all; otherwise the
    // absence checks below would prove nothing.
    ASSERT_GT(recording.size(), file.size()) << "the upload did not pass the relay";
    // Offsets run 0, 2048, ... up to 260096; e.g. a clear run at offset 3000 covers 3000 to 7095
    // and so holds the block at 4096.
    for (size_t at = 0; at + 2048 <= file.size(); at += 2048)
        ASSERT_EQ(recording.find(file.substr(at, 2048)), std::string::npos) << "clear bytes at file offset " << at;
    // The login command must not pass in clear either, since the password follows it.
    EXPECT_EQ(recording.find("PASS "), std::string::npos);
}

// ---------------------------------------------------------------- bad peers

namespace {

// pid is the probe process (-1 when none) and record the file it writes its log to.
struct TProbe {
    pid_t pid = -1;
    int port = 0;
    std::string record;
    ~TProbe() { Stop(); }
    // What the probe recorded, once it has ended (it ends when the client
    // closed; after 5 s it is stopped).
    std::string Record()
    {
        // Up to 100 checks 50 ms apart, i.e. the 5 s limit; WNOHANG reaps the probe once it has
        // ended without blocking on it.
        for (int i = 0; i < 100 && pid > 0; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                pid = -1;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        return ReadFileText(record);
    }
    // SIGTERM followed by a blocking waitpid leaves no zombie; resetting pid makes further calls,
    // as from the destructor, do nothing.
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Runs the Python probe with its mode, certificate, key and record path, reads the port it
// announces on its stdout pipe and returns false if the pipe fails or no positive port comes.
bool StartProbe(TProbe& probe, const std::string& mode, const std::string& cert, const std::string& folder)
{
    probe.record = folder + "/probe.record";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    // cert names a .pem and .key pair in the test certificate folder.
    const std::string certFile = TTestCertificates::Get().Dir() + "/" + cert + ".pem";
    const std::string keyFile = TTestCertificates::Get().Dir() + "/" + cert + ".key";
    probe.pid = fork();
    if (probe.pid == 0) {
        // dup2 leaves the close-on-exec flag off the new descriptor, so only stdout carries the
        // pipe into the probe.
        dup2(out[1], 1);
        execl("/usr/bin/python3", "python3", VORN_SOURCE_DIR "/tests/net/tls_probe_ftpd.py", mode.c_str(),
              certFile.c_str(), keyFile.c_str(), probe.record.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the test process's atexit handlers inside the
        // child.
        _exit(127);
    }
    // The parent drops its write end, so the pipe reports end of file once the probe exits.
    close(out[1]);
    probe.port = ReadAnnouncedPort(out[0]);
    return probe.port > 0;
}

// One row per misbehaving probe: its mode, its certificate, the client's TLS mode and the expected
// failure text.
struct TBadPeer {
    const char* name;
    const char* mode;
    const char* cert;
    TNetUseTLS use;
    // In the failure's message; empty: the connection succeeds in clear.
    const char* message;
    // OnTLSNotAvailable says not to go on in clear.
    bool hookSaysNo = false;
};

// Only the second row expects Connect to succeed in clear; the third differs from it only by the
// hook refusing, which turns the same refusal into a failure.
const TBadPeer kBadPeers[] = {
    {"RequiredRefused", "refuse", "good", utUseRequireTLS, "Start SSL negotiation command failed."},
    {"ExplicitRefusedGoesOnInClear", "refuse", "good", utUseExplicitTLS, ""},
    {"ExplicitRefusedHookSaysNo", "refuse", "good", utUseExplicitTLS, "Start SSL negotiation command failed.", true},
    {"ClearTextAfterGoAhead", "plain", "good", utUseRequireTLS, "TLS handshake failed"},
    {"CloseAfterGoAhead", "close", "good", utUseRequireTLS, "TLS handshake failed"},
    {"StallAfterGoAhead", "stall", "good", utUseRequireTLS, "Read timed out."},
    {"WrongName", "explicit", "other", utUseRequireTLS, "certificate IP address mismatch"},
    {"Expired", "explicit", "expired", utUseRequireTLS, "certificate has expired"},
    {"UnknownIssuer", "explicit", "stranger", utUseRequireTLS, "unable to get local issuer certificate"},
    {"ImplicitAgainstClearServer", "refuse", "good", utUseImplicitTLS, "TLS handshake failed"},
};

} // namespace

class NetFTPTLSBadPeer : public testing::TestWithParam<TBadPeer> { };

// Each ends within the read timeout with its reason, and after AUTH was
// accepted nothing more reaches the server in clear: no login, no QUIT.
TEST_P(NetFTPTLSBadPeer, EndsWithItsReasonAndSendsNothingInClear)
{
    const auto& certs = TTestCertificates::Get();
    if (certs.Dir().empty())
        GTEST_SKIP() << certs.WhyNot();
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    const auto& bad = GetParam();
    TTempFolder folder;
    TProbe probe;
    ASSERT_TRUE(StartProbe(probe, bad.mode, bad.cert, folder.Path()));

    std::vector<std::string> notes;
    TNetFTP ftp;
    Configure(ftp, probe.port, bad.use, notes);
    // 1500 ms instead of Configure's 10 s keeps the stalling case within the 6 s bound checked
    // below.
    ftp.SetReadTimeout(1500);
    ftp.Username = "someone";
    ftp.Password = "secret";
    if (bad.hookSaysNo)
        ftp.OnTLSNotAvailable = [](TNetComponent&, bool& goOn) { goOn = false; };
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    // Disconnect runs only when Connect succeeds; any failure is caught as ENetException, so
    // message stays empty exactly on success.
    try {
        ftp.Connect();
        ftp.Disconnect(true);
    } catch (const ENetException& e) {
        message = e.Message();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_FALSE(ftp.Connected());
    // Rows with an empty message expect success and no error text.
    if (*bad.message == '\0') {
        EXPECT_EQ(message, "");
    } else {
        EXPECT_NE(message.find(bad.message), std::string::npos) << message;
    }

    // Record waits for the probe to end, so every line it logged is in the file.
    const std::string record = probe.Record();
    if (*bad.message == '\0') {
        // When the client goes on in clear, the login does reach the probe.
        EXPECT_NE(record.find("cmd: USER someone"), std::string::npos) << record;
    } else {
        // After a failure neither the login nor QUIT may reach the probe, and no clear text may be
        // logged.
        EXPECT_EQ(record.find("cmd: USER"), std::string::npos) << record;
        EXPECT_EQ(record.find("cmd: PASS"), std::string::npos) << record;
        EXPECT_EQ(record.find("cmd: QUIT"), std::string::npos) << record;
        EXPECT_EQ(record.find("clear: "), std::string::npos) << record;
    }
    if (std::string(bad.mode) == "explicit") {
        EXPECT_NE(record.find("handshake: failed\nafter: 0\n"), std::string::npos) << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetFTPTLSBadPeer, testing::ValuesIn(kBadPeers),
                         [](const auto& info) { return std::string(info.param.name); });

// Switching to implicit TLS moves port 21 to 990 and switching away moves it back, while a port
// set by hand, such as 2121, is kept.
TEST(NetFTPTLS, ImplicitSwitchesTheDefaultPort)
{
    TNetFTP ftp;
    EXPECT_EQ(ftp.Port, 21);
    ftp.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(ftp.Port, 990);
    ftp.SetUseTLS(utUseRequireTLS);
    EXPECT_EQ(ftp.Port, 21);
    ftp.Port = 2121;
    ftp.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(ftp.Port, 2121);
}
