// vornzip and encrypted archives: -P for every command, the terminal prompt
// when -P is missing, and what a wrong password leaves behind (nothing).
#include <gtest/gtest.h>

#include "VornzipFolderTest.h"
#include "ZipTestSupport.h"

using namespace ziptest;

namespace {

class VornzipPasswordTest : public VornzipFolderTest {
protected:
    void SetUp() override
    {
        VornzipFolderTest::SetUp();
        WriteFile(dir_ / "data/ORDERS.ADT", std::string(50000, 'o') + "end");
        WriteFile(dir_ / "data/sub/memo.db", "memo");
        WriteFile(dir_ / "data/empty.val", "");
    }
    TRun Vornzip(const std::string& args, const std::string& stdinText = "")
    {
        return RunCommand(Prefix() + "printf %s " + Quote(stdinText) + " | " + Quote(VORNZIP_BINARY) + " " + args);
    }
    // Runs the tool on a terminal of its own, typing the given text.
    TRun OnTerminal(const std::string& args, const std::string& typed)
    {
        return RunCommand(Prefix() + "printf %s " + Quote(typed) +
                          " | /usr/bin/python3 -c 'import os,pty,sys; "
                          "sys.exit(os.waitstatus_to_exitcode(pty.spawn(sys.argv[1:])))' " +
                          Quote(VORNZIP_BINARY) + " " + args);
    }
};

} // namespace

TEST_F(VornzipPasswordTest, MinusPForEveryCommand)
{
    const TRun created = Vornzip("create -r -P secret e.zip data '*.*'");
    ASSERT_EQ(created.status, 0) << created.output;
    const TRun list = Vornzip("list -P secret e.zip");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.output.find("stored*"), std::string::npos) << list.output;
    EXPECT_EQ(Vornzip("test -P secret e.zip").status, 0);
    const TRun extracted = Vornzip("extract -P secret e.zip out");
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(ReadFile(dir_ / "out/ORDERS.ADT"), std::string(50000, 'o') + "end");
    EXPECT_EQ(ReadFile(dir_ / "out/sub/memo.db"), "memo");
    EXPECT_TRUE(fs::exists(dir_ / "out/empty.val"));
    // AES by default; the traditional cipher on request, for readers that
    // know nothing else.
    EXPECT_NE(list.output.find("deflated*"), std::string::npos) << list.output;
    ASSERT_EQ(Vornzip("create -r -P secret --zipcrypto t.zip data '*.*'").status, 0);
    EXPECT_EQ(Vornzip("test -P secret t.zip").status, 0);
    if (HaveTool("unzip")) {
        EXPECT_EQ(RunCommand("unzip -P secret -t " + Quote((dir_ / "t.zip").string())).status, 0);
    }
}

TEST_F(VornzipPasswordTest, WrongPasswordFailsEachEntryAndLeavesNothing)
{
    ASSERT_EQ(Vornzip("create -r -P secret e.zip data '*.*'").status, 0);
    // A wrong password passes the header's one-byte check once in 256;
    // several tries make a false success of all three entries unthinkable.
    int refused = 0;
    for (const char* wrong : {"other", "Secret", "secret2"}) {
        fs::remove_all(dir_ / "out");
        const TRun r = Vornzip(std::string("extract -P ") + wrong + " e.zip out");
        EXPECT_EQ(r.status, 3) << r.output;
        refused += r.output.find("ORDERS.ADT: Cannot extract file - invalid password") != std::string::npos;
        EXPECT_FALSE(fs::exists(dir_ / "out/ORDERS.ADT")) << "a refused entry leaves no file";
        EXPECT_FALSE(fs::exists(dir_ / "out/sub/memo.db"));
    }
    EXPECT_GE(refused, 2);
    EXPECT_EQ(Vornzip("test -P other e.zip").status, 3);
}

TEST_F(VornzipPasswordTest, WithoutMinusPThePasswordIsAskedOnTheTerminal)
{
    ASSERT_EQ(Vornzip("create -r -P secret e.zip data '*.*'").status, 0);
    // No terminal: a clear failure, not a hang.
    const TRun piped = Vornzip("extract e.zip out", "secret\n");
    EXPECT_EQ(piped.status, 3);
    EXPECT_NE(piped.output.find("give its password with -P"), std::string::npos) << piped.output;
    EXPECT_FALSE(fs::exists(dir_ / "out/ORDERS.ADT"));
    if (!fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is needed to give the tool a terminal";
    // On a terminal: asked once, the answer opens every entry.
    const TRun asked = OnTerminal("extract e.zip out", "secret\n");
    EXPECT_EQ(asked.status, 0) << asked.output;
    EXPECT_NE(asked.output.find("Password for "), std::string::npos) << asked.output;
    EXPECT_EQ(ReadFile(dir_ / "out/sub/memo.db"), "memo");
    // The end of input (Ctrl-D) answers every request: each entry is refused.
    const TRun wrong = OnTerminal("test e.zip", "\x04");
    EXPECT_EQ(wrong.status, 3) << wrong.output;
    EXPECT_NE(wrong.output.find("invalid password"), std::string::npos) << wrong.output;
}

TEST_F(VornzipPasswordTest, PeerEncryptedArchivesExtractWithTheRightPasswordOnly)
{
    struct Peer {
        const char* tool;
        const char* command; // run in data/
        const char* name;
    } peers[] = {
        {"zip", "zip -q -r -e -P pw -0 ../p.zip .", "zip stored"},
        {"zip", "zip -q -r -e -P pw ../p.zip .", "zip deflated"},
        {"7z", "7z a -tzip -mx0 -mem=ZipCrypto -ppw ../p.zip . >/dev/null", "7z stored"},
        {"7z", "7z a -tzip -mem=ZipCrypto -ppw ../p.zip . >/dev/null", "7z deflated"},
    };
    for (const Peer& p : peers) {
        SCOPED_TRACE(p.name);
        if (!HaveTool(p.tool))
            continue;
        fs::remove(dir_ / "p.zip");
        fs::remove_all(dir_ / "out");
        ASSERT_EQ(RunCommand("cd " + Quote((dir_ / "data").string()) + " && " + p.command).status, 0);
        const TRun good = Vornzip("extract -P pw p.zip out");
        EXPECT_EQ(good.status, 0) << good.output;
        EXPECT_EQ(ReadFile(dir_ / "out/ORDERS.ADT"), std::string(50000, 'o') + "end");
        EXPECT_EQ(ReadFile(dir_ / "out/sub/memo.db"), "memo");
        // One wrong password in 256 passes an entry's check byte; of three,
        // at least two must be refused with the engine's message.
        int refused = 0;
        for (const char* wrong : {"px", "PW", "pw2"}) {
            fs::remove_all(dir_ / "bad");
            const TRun r = Vornzip(std::string("extract -P ") + wrong + " p.zip bad");
            EXPECT_EQ(r.status, 3) << r.output;
            refused += r.output.find("ORDERS.ADT: Cannot extract file - invalid password") != std::string::npos;
            EXPECT_FALSE(fs::exists(dir_ / "bad/ORDERS.ADT"));
            EXPECT_FALSE(fs::exists(dir_ / "bad/sub/memo.db"));
        }
        EXPECT_GE(refused, 2);
    }
}

// Our AES archives in the peers: opened with the password, refused with
// another; and an altered byte is refused by us before anything is written.
TEST_F(VornzipPasswordTest, AesArchivesAreCheckedByPeersAndAuthenticated)
{
    ASSERT_EQ(Vornzip("create -r -P secret e.zip data '*.*'").status, 0);
    const std::string zip = Quote((dir_ / "e.zip").string());
    struct Peer {
        const char* tool;
        std::string good, wrong;
    } peers[] = {
        {"7z", "7z t -psecret " + zip, "7z t -pwrong " + zip},
        {"bsdtar", "bsdtar -xOf " + zip + " --passphrase secret", "bsdtar -xOf " + zip + " --passphrase wrong"},
    };
    for (const Peer& p : peers) {
        if (!HaveTool(p.tool)) {
            std::cout << "[ note ] " << p.tool << " not installed: not checked\n";
            continue;
        }
        const TRun good = RunCommand(p.good + " >/dev/null");
        EXPECT_EQ(good.status, 0) << p.tool << "\n" << good.output;
        EXPECT_NE(RunCommand(p.wrong + " >/dev/null").status, 0) << p.tool;
    }

    // One bit of ORDERS.ADT's encrypted data flipped: the entry is named
    // and refused, no file of it appears; the others still extract.
    std::string bytes = ReadFile(dir_ / "e.zip");
    const size_t at = bytes.find("ORDERS.ADT") + 10 + 11 + 16 + 2 + 40;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    WriteFile(dir_ / "flipped.zip", bytes);
    const TRun r = Vornzip("extract -P secret flipped.zip out");
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("ORDERS.ADT: Cannot extract file - authentication failed"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "out/ORDERS.ADT"));
    EXPECT_EQ(ReadFile(dir_ / "out/sub/memo.db"), "memo");
}
