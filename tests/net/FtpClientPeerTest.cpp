// The FTP client against real servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "PeerFtpServer.h"
#include "ScriptedFtpServer.h"
#include "net/Errors.h"
#include "net/FtpClient.h"
#include "tests/support/FileContents.h"

namespace {

using Lines = std::vector<std::string>;

void WriteRandomFile(const std::string& path, size_t size)
{
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(12345);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Contains(const Lines& lines, const std::string& name)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        // Matches the name at the end of a line, where both long listing lines and machine-listing
        // entries carry the file name.
        return l.size() >= name.size() && l.compare(l.size() - name.size(), name.size(), name) == 0;
    });
}

// The client pointed at server, logging in as its user.
void Configure(TNetFTP& ftp, const TPeerFtpServer& server)
{
    ftp.Host = "127.0.0.1";
    ftp.Port = static_cast<uint16_t>(server.Port());
    ftp.Username = server.User;
    ftp.Password = server.Password;
    ftp.SetReadTimeout(10000);
}

// A server to run the tests against: a name for skips and test names, and a start function that
// takes the root folder and fills in a reason on failure.
struct TPeer {
    const char* name;
    std::unique_ptr<TPeerFtpServer> (*start)(const std::string&, std::string&);
    // The server's name for the test's root folder ("" when it is "/").
    bool rootIsSlash;
};

const TPeer kPeers[] = {
    {"pyftpdlib", TPeerFtpServer::StartPyftpdlib, true},
    {"vsftpd", TPeerFtpServer::StartVsftpd, false},
};

} // namespace

class NetFTPPeer : public testing::TestWithParam<TPeer> { };

TEST_P(NetFTPPeer, LoginListTypeStoreQuit)
{
    TTempFolder root;
    std::filesystem::create_directories(root.Path() + "/sub");
    std::ofstream(root.Path() + "/sub/already.txt") << "x";
    std::string whyNot;
    const auto server = GetParam().start(root.Path(), whyNot);
    if (!server)
        GTEST_SKIP() << GetParam().name << ": " << whyNot;
    // The folder as the server names it: below / for a server rooted at the temp folder, below the
    // temp folder's full path otherwise.
    const std::string folder = (GetParam().rootIsSlash ? std::string() : root.Path()) + "/sub";

    TNetFTP ftp;
    Configure(ftp, *server);
    // Bounds the wait for the server to open each data connection after PORT.
    ftp.ListenTimeout = 5000;
    ftp.Connect();
    ftp.ChangeDir(folder);
    EXPECT_EQ(ftp.CurrentDir(), folder);

    Lines listing;
    ftp.List(&listing, "", true);
    EXPECT_TRUE(Contains(listing, "already.txt")) << testing::PrintToString(listing);
    // The machine listing is used exactly when the client reports it can use MLSD; with UseMLIS
    // off the plain listing is used.
    EXPECT_EQ(ftp.ListResult().MachineListing, ftp.CanUseMLSD());
    ftp.UseMLIS = false;
    ftp.List(&listing, "", true);
    EXPECT_FALSE(ftp.ListResult().MachineListing);
    EXPECT_TRUE(Contains(listing, "already.txt"));

    ftp.SetTransferType(ftBinary);
    const std::string big = root.Path() + ".big";
    // 10 << 20 is 10,485,760 bytes.
    WriteRandomFile(big, 10 << 20);
    TMemoryStream empty;
    // A relative name lands in the current folder, sub.
    ftp.Put(empty, "empty.zip");
    ftp.Put(big, folder + "/big.zip");
    // Putting files leaves the binary type set.
    EXPECT_EQ(ftp.TransferType(), ftBinary);
    ftp.Disconnect(true);
    EXPECT_FALSE(ftp.Connected());

    ASSERT_TRUE(std::filesystem::exists(root.Path() + "/sub/empty.zip"));
    EXPECT_EQ(std::filesystem::file_size(root.Path() + "/sub/empty.zip"), 0u);
    // Compared with EXPECT_TRUE so that a mismatch does not print ten megabytes.
    EXPECT_TRUE(ReadFileText(root.Path() + "/sub/big.zip") == ReadFileText(big)) << "10 MB upload differs";
    std::filesystem::remove(big);
}

TEST_P(NetFTPPeer, RefusedLoginAndMissingFolder)
{
    TTempFolder root;
    std::string whyNot;
    const auto server = GetParam().start(root.Path(), whyNot);
    if (!server)
        GTEST_SKIP() << GetParam().name << ": " << whyNot;
    TNetFTP ftp;
    Configure(ftp, *server);
    ftp.Connect();
    // A refused CWD raises the reply error but keeps the connection.
    EXPECT_THROW(ftp.ChangeDir("/no/such/folder"), ENetReplyRFCError);
    EXPECT_TRUE(ftp.Connected());
    // A missing local file raises a stream error.
    EXPECT_THROW(ftp.Put(root.Path() + "/not-there", "x.zip"), EStreamError);
    ftp.Disconnect(true);
    // Only pyftpdlib is asked to refuse a wrong password; it answers 530 and leaves the client
    // disconnected.
    if (std::string(GetParam().name) == "pyftpdlib") {
        ftp.Password = "wrong";
        try {
            ftp.Connect();
            FAIL();
        } catch (const ENetReplyRFCError& e) {
            EXPECT_EQ(e.ErrorCode(), 530);
        }
        EXPECT_FALSE(ftp.Connected());
    }
}

// Upload after upload, each on its own connection as the window does it:
// no control, data or listening socket outlives its upload.
TEST_P(NetFTPPeer, TwoHundredUploadsLeaveNoSocket)
{
    TTempFolder root;
    std::string whyNot;
    const auto server = GetParam().start(root.Path(), whyNot);
    if (!server)
        GTEST_SKIP() << GetParam().name << ": " << whyNot;
    const std::string folder = GetParam().rootIsSlash ? std::string() : root.Path();
    // The sockets already open before the loop are the baseline that every upload must return to.
    const int before = CountOpenSockets();
    TNetFTP ftp;
    Configure(ftp, *server);
    ftp.ListenTimeout = 5000;
    ftp.SetTransferType(ftBinary);
    for (int i = 0; i < 200; ++i) {
        ftp.Connect();
        // Upload i sends 3000 + i bytes, each equal to i, to one of five names in turn.
        TMemoryStream archive(std::vector<uint8_t>(3000 + static_cast<size_t>(i), static_cast<uint8_t>(i)));
        ftp.Put(archive, folder + "/up" + std::to_string(i % 5) + ".zip");
        ftp.Disconnect(true);
        ASSERT_EQ(CountOpenSockets(), before) << "after upload " << i;
    }
    // up4.zip was last written by upload 199: 3199 bytes of value 199.
    EXPECT_EQ(ReadFileText(root.Path() + "/up4.zip"), std::string(3199, static_cast<char>(199)));
}

// Tests are named after the server, as in LoginListTypeStoreQuit/vsftpd.
INSTANTIATE_TEST_SUITE_P(Servers, NetFTPPeer, testing::ValuesIn(kPeers),
                         [](const testing::TestParamInfo<TPeer>& info) { return std::string(info.param.name); });

// The upload's sequence of commands, twice in one run, as a real server
// that records what it receives saw it. pyftpdlib offers UTF8 and MLST, so
// the sequence carries the OPTS commands and MLSD.
TEST(NetFTPPeerWire, FirstAndSecondUploadAsRecorded)
{
    TTempFolder root;
    const std::string folder = "/public_html/ftp/soft/files/tosupport";
    std::filesystem::create_directories(root.Path() + folder);
    std::string whyNot;
    const auto server = TPeerFtpServer::StartPyftpdlib(root.Path(), whyNot);
    if (!server)
        GTEST_SKIP() << whyNot;
    TNetFTP ftp;
    Configure(ftp, *server);
    ftp.ListenTimeout = 5000;
    // Two full uploads on one client object, reconnecting each time, as two clicks in the window
    // would do.
    for (int run = 0; run < 2; ++run) {
        ftp.Connect();
        ftp.ChangeDir(folder);
        ftp.SetTransferType(ftASCII);
        ftp.List(nullptr, "", true);
        ASSERT_EQ(ftp.CurrentDir(), folder);
        ftp.SetTransferType(ftBinary);
        TMemoryStream archive(std::vector<uint8_t>(5000, static_cast<uint8_t>(run)));
        ftp.Put(archive, folder + "/JeanLuc-corv.zip");
        ftp.Disconnect(true);
    }
    // The client waits for no reply to QUIT, so the server may record the
    // last one after Disconnect returns: the record is read once it holds
    // both, or after a bound a loaded machine never needs.
    Lines seen;
    // Re-reads the whole record until it holds two QUITs or 30 seconds have passed.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
        seen.clear();
        std::ifstream in(server->RecordFile);
        for (std::string line; std::getline(in, line);)
            seen.push_back(line.rfind("PORT 127,0,0,1,", 0) == 0 ? "PORT" : line);
        // The bound only ends the wait; a record still short of two QUITs fails the comparison
        // below.
        if (std::count(seen.begin(), seen.end(), "QUIT") >= 2 || std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string stor = "STOR " + folder + "/JeanLuc-corv.zip";
    const Lines first = {"HOST [127.0.0.1]",
                         "USER fwhdlx0",
                         "PASS secret",
                         "FEAT",
                         "OPTS UTF8 ON",
                         "OPTS UTF-8 NLST",
                         "TYPE A",
                         "SYST",
                         "TYPE A",
                         "CWD " + folder,
                         "PORT",
                         "MLSD",
                         "PWD",
                         "TYPE I",
                         "PORT",
                         stor,
                         "QUIT"};
    Lines expected = first;
    const Lines second = {"HOST [127.0.0.1]",
                          "USER fwhdlx0",
                          "PASS secret",
                          "FEAT",
                          "OPTS UTF8 ON",
                          "OPTS UTF-8 NLST",
                          "TYPE I",
                          "SYST",
                          "TYPE I",
                          "CWD " + folder,
                          "TYPE A",
                          "PORT",
                          "MLSD",
                          "PWD",
                          "TYPE I",
                          "PORT",
                          stor,
                          "QUIT"};
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(seen, expected);
    // The bytes are 0x01, so the file holds the second run's upload.
    EXPECT_EQ(ReadFileText(root.Path() + folder + "/JeanLuc-corv.zip"), std::string(5000, '\x01'));
}
