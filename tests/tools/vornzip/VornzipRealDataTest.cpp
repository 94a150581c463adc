// The tool on data a user has: the largest entry count the format holds,
// long names, names beyond ASCII, hostile archives, and interruptions. The
// peer tools judge what the tool writes where they are installed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ZipRawArchive.h"
#include "ZipTestSupport.h"
#include "zip/ZipHelpers.h"

using namespace ziptest;

namespace {

class VornzipRealDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("vornzip-real-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tmp");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The tool with a temporary folder of the test's own, so whatever it
    // leaves there is seen.
    std::string Env() const
    {
        return "cd " + Quote(dir_.string()) + " && TMPDIR=" + Quote((dir_ / "tmp").string()) +
               " VORN_MACHINE=" + Quote((dir_ / "no-machine").string()) + " ";
    }
    TRun Vornzip(const std::string& args) { return RunCommand(Env() + Quote(VORNZIP_BINARY) + " " + args); }
    TRun Peer(const std::string& command) { return RunCommand(Env() + command); }

    // Starts the tool; its pid.
    pid_t Start(const std::vector<std::string>& args)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
            setenv("VORN_MACHINE", (dir_ / "no-machine").c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv{const_cast<char*>(VORNZIP_BINARY)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VORNZIP_BINARY, argv.data());
            _exit(127);
        }
        return pid;
    }

    // Files below folder whose name ends in ".TMP" (staged data).
    static std::vector<fs::path> Staged(const fs::path& folder)
    {
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0)
                found.push_back(it->path());
        }
        return found;
    }

    // Interrupts the running tool with signal once a file named name (or
    // any staged file, for "") shows in folder; false when the tool ended
    // first. The file must be private while it is being written.
    bool InterruptWhenStaged(pid_t pid, const fs::path& folder, int signal, const std::string& name = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return false;
            std::vector<fs::path> seen = Staged(folder);
            if (!name.empty()) {
                seen.clear();
                if (fs::exists(folder / name))
                    seen.push_back(folder / name);
            }
            for (const fs::path& p : seen) {
                struct stat st { };
                if (::stat(p.c_str(), &st) == 0) {
                    EXPECT_EQ(st.st_mode & 077, 0u) << p;
                }
                kill(pid, signal);
                waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "the tool neither staged anything nor ended";
        return false;
    }

    size_t CountFiles(const fs::path& folder)
    {
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
            n += it->is_regular_file() ? 1 : 0;
        return n;
    }

    void Write(const std::string& rel, const std::string& bytes) { WriteFile(dir_ / rel, bytes); }
    fs::path dir_;
};

} // namespace

// 65,535 entries are what the end record counts; one more and the ZIP64
// end record carries the count. The archive reads back, here and in the
// peers.
TEST_F(VornzipRealDataTest, MoreEntriesThanTheEndRecordCountsReadBack)
{
    fs::create_directories(dir_ / "many");
    for (int i = 0; i < 65536; ++i)
        WriteFile(dir_ / "many" / ("f" + std::to_string(i)), std::to_string(i));
    const TRun created = Vornzip("create many.zip many '*'");
    EXPECT_EQ(created.status, 0) << created.output.substr(0, 2000);
    EXPECT_NE(created.output.find("65536 entries added"), std::string::npos) << created.output.substr(0, 2000);
    EXPECT_NE(ReadFile(dir_ / "many.zip").rfind("PK\x06\x06"), std::string::npos) << "no ZIP64 end record";

    const TRun tested = Vornzip("test many.zip");
    EXPECT_EQ(tested.status, 0) << tested.output.substr(0, 2000);
    EXPECT_NE(tested.output.find("65536 entries OK"), std::string::npos) << tested.output.substr(0, 2000);
    const TRun extracted = Vornzip("extract many.zip out");
    EXPECT_EQ(extracted.status, 0) << extracted.output.substr(0, 2000);
    EXPECT_EQ(CountFiles(dir_ / "out"), 65536u);
    EXPECT_EQ(ReadFile(dir_ / "out" / "f1234"), "1234");

    if (HaveTool("unzip")) {
        EXPECT_EQ(Peer("unzip -tq many.zip").status, 0);
    }
    if (HaveTool("7z")) {
        EXPECT_EQ(Peer("7z t many.zip").status, 0);
    }
    if (HaveTool("python3")) {
        const TRun py = Peer("python3 -c \"import zipfile; z = zipfile.ZipFile('many.zip'); "
                             "print(len(z.namelist()), z.testzip())\"");
        EXPECT_EQ(py.output, "65536 None\n");
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// Twenty names over one local header: every peer refuses such a bomb, and
// so does the tool, before anything is decoded or written.
TEST_F(VornzipRealDataTest, OverlappingEntriesAreRefused)
{
    std::string bytes = RawZip({{"bomb.bin", std::string(100000, 'b'), 8, 20, 20}});
    // The one directory record, repeated under other names.
    const size_t dirAt = bytes.rfind("PK\x01\x02", std::string::npos);
    const size_t endAt = bytes.rfind("PK\x05\x06");
    const std::string record = bytes.substr(dirAt, endAt - dirAt);
    std::string directory;
    for (int i = 0; i < 20; ++i) {
        std::string r = record;
        r.replace(r.size() - 8, 8, "bomb" + std::to_string(10 + i) + ".b"); // same name length
        directory += r;
    }
    std::string end = bytes.substr(endAt);
    ZpPut16(reinterpret_cast<uint8_t*>(end.data()) + 8, 20);
    ZpPut16(reinterpret_cast<uint8_t*>(end.data()) + 10, 20);
    ZpPut32(reinterpret_cast<uint8_t*>(end.data()) + 12, static_cast<uint32_t>(directory.size()));
    Write("bomb.zip", bytes.substr(0, dirAt) + directory + end);

    for (const char* command : {"test bomb.zip", "extract bomb.zip out", "list bomb.zip"}) {
        const TRun r = Vornzip(command);
        EXPECT_EQ(r.status, 2) << command << "\n" << r.output;
        EXPECT_NE(r.output.find("entries overlap"), std::string::npos) << command << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out") && !fs::is_empty(dir_ / "out"));
}

// A name of 250 bytes (the host allows 255) extracts: the staging name
// beside it is short. Neither writing nor extracting puts anything in the
// temporary folder, and extracted files are as readable as any new file.
TEST_F(VornzipRealDataTest, LongNamesExtractAndNothingIsStagedInTheTemporaryFolder)
{
    const std::string longName = std::string(246, 'n') + ".dat";
    Write("data/" + longName, std::string(300000, 'l'));
    Write("data/short.dat", "short");
    ASSERT_EQ(Vornzip("create long.zip data '*.dat'").status, 0);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    const TRun r = Vornzip("extract long.zip out");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(dir_ / "out" / longName), std::string(300000, 'l'));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    EXPECT_TRUE(Staged(dir_).empty());
    struct stat st { };
    ASSERT_EQ(::stat((dir_ / "out" / "short.dat").c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Ctrl-C (or a kill) while data is staged leaves nothing behind: no staged
// copy of the user's data, no partial file, no half-written archive, and
// nothing in the temporary folder.
TEST_F(VornzipRealDataTest, AnInterruptionLeavesNothingBehind)
{
    fs::create_directories(dir_ / "data");
    {
        std::ofstream big(dir_ / "data" / "big.dat", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 7919) >> 9);
        for (int i = 0; i < 160; ++i)
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // During create the scratch lies beside the archive.
    const pid_t create = Start({"create", "new.zip", "data", "*.dat"});
    EXPECT_TRUE(InterruptWhenStaged(create, dir_, SIGINT));
    EXPECT_TRUE(Staged(dir_).empty());
    EXPECT_FALSE(fs::exists(dir_ / "new.zip"));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));

    // A new file is written under its own name, private, and goes again.
    ASSERT_EQ(Vornzip("create whole.zip data '*.dat'").status, 0);
    const pid_t extract = Start({"extract", "whole.zip", "out"});
    EXPECT_TRUE(InterruptWhenStaged(extract, dir_ / "out", SIGTERM, "big.dat"));
    EXPECT_TRUE(Staged(dir_).empty());
    EXPECT_FALSE(fs::exists(dir_ / "out" / "big.dat"));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));

    // Data for an existing file is staged beside it; the old file stays.
    WriteFile(dir_ / "out" / "big.dat", "the user's own");
    const pid_t over = Start({"extract", "whole.zip", "out"});
    EXPECT_TRUE(InterruptWhenStaged(over, dir_ / "out", SIGTERM));
    EXPECT_TRUE(Staged(dir_).empty());
    EXPECT_EQ(ReadFile(dir_ / "out" / "big.dat"), "the user's own");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// A create that adds nothing leaves no 0-byte archive to block the next try.
TEST_F(VornzipRealDataTest, AnEmptyCreateLeavesNoArchive)
{
    Write("data/a.txt", "a");
    const TRun r = Vornzip("create none.zip data '*.nothing'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("not written"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "none.zip"));
    EXPECT_EQ(Vornzip("create none.zip data '*.txt'").status, 0);
}

// Names beyond ASCII: the header keeps its code page (Windows-1252 where the
// name fits, else UTF-8 with its flag) and every such entry carries its
// UTF-8 name in a Unicode path field, so the peers show the right name. A
// host name that is not UTF-8 never gets the UTF-8 flag.
TEST_F(VornzipRealDataTest, NamesBeyondAsciiReadRightInThePeers)
{
    const std::vector<std::string> names = {"caf\xC3\xA9.db", "M\xC3\xBCller\xE2\x82\xAC.txt",
                                            "\xE6\x95\xB0\xE6\x8D\xAE.db", "plain.txt"};
    for (const std::string& n : names)
        Write("data/" + n, n);
    Write("data/bad\xFF.txt", "not utf-8");
    ASSERT_EQ(Vornzip("create names.zip data '*.*'").status, 0);

    ASSERT_EQ(Vornzip("extract names.zip out").status, 0);
    for (const std::string& n : names)
        EXPECT_EQ(ReadFile(dir_ / "out" / n), n);
    // A name that is not UTF-8 comes back to its own bytes.
    EXPECT_EQ(ReadFile(dir_ / "out" / "bad\xFF.txt"), "not utf-8");
    if (HaveTool("unzip")) {
        const TRun listed = Peer("unzip -Z1 names.zip");
        for (const std::string& n : names)
            EXPECT_NE(listed.output.find(n + "\n"), std::string::npos) << n << "\n" << listed.output;
    }
    if (HaveTool("7z")) {
        const TRun listed = Peer("7z l -slt names.zip");
        for (const std::string& n : names)
            EXPECT_NE(listed.output.find("Path = " + n + "\n"), std::string::npos) << n << "\n" << listed.output;
    }
    if (HaveTool("python3")) {
        // Flag bit 11 only on names whose bytes are UTF-8 (the reader would
        // refuse the archive otherwise).
        const TRun py = Peer("python3 -c \"import zipfile; z = zipfile.ZipFile('names.zip'); "
                             "print(sorted(i.flag_bits & 0x800 for i in z.infolist()), z.testzip())\"");
        EXPECT_EQ(py.output, "[0, 0, 0, 0, 2048] None\n");
    }
}

// Smaller faults, each with the archive or folder that shows it.
TEST_F(VornzipRealDataTest, SmallerFaults)
{
    // Data behind a descriptor is judged by its CRC, not by the check
    // value of the encryption header (the time shifted 16 bits).
    std::string data;
    uint32_t crc = 0;
    for (int i = 0;; ++i) {
        data = "descriptor " + std::to_string(i);
        crc = ZpCrc32(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if ((crc & 0xFFFF) == 0)
            break;
    }
    TRawEntry lying{"lying.txt", data, 8, 20, 20, kZpFlagDataDescriptor};
    lying.time = static_cast<uint16_t>(crc >> 16);
    lying.declaredCrc = crc ^ 0x5A5A5A5A;
    Write("descriptor.zip", RawZip({lying}));
    EXPECT_EQ(Vornzip("test descriptor.zip").status, 3);

    // A stated packed size that is too small ends the decoding there.
    TRawEntry shortPacked{"short.txt", std::string(20000, 's') + RawZip({{"x", "y"}}), 8, 20, 20};
    Write("short.zip", RawZip({shortPacked}));
    const int64_t packed = static_cast<int64_t>(fs::file_size(dir_ / "short.zip"));
    shortPacked.declaredPacked = packed / 8;
    Write("short.zip", RawZip({shortPacked, {"after.txt", std::string(3000, 'a'), 8, 20, 20}}));
    const TRun cut = Vornzip("test short.zip");
    EXPECT_EQ(cut.status, 3) << cut.output;
    EXPECT_NE(cut.output.find("short.txt"), std::string::npos) << cut.output;

    // Control characters in names are shown escaped.
    Write("control.zip", RawZip({{"a\x1B[2Jb.txt", "c"}}));
    const TRun list = Vornzip("list control.zip");
    EXPECT_NE(list.output.find("a\\x1B[2Jb.txt"), std::string::npos) << list.output;
    EXPECT_EQ(list.output.find('\x1B'), std::string::npos);

    // A folder entry that carries damaged data fails extract as it fails
    // test.
    TRawEntry folder{"dir/", "data", 0, 20, 10, 0, 0x10, (46 << 9) | (6 << 5) | 15, 0, -1};
    folder.declaredCrc = 0x1234;
    Write("folder.zip", RawZip({folder}));
    EXPECT_EQ(Vornzip("test folder.zip").status, 3);
    EXPECT_EQ(Vornzip("extract folder.zip fout").status, 3);

    // Duplicates refused while taking files are not subtracted again.
    Write("dup/a.txt", "a");
    Write("dup/b.txt", "b");
    const TRun dup = Vornzip("create dup.zip dup '*.txt' '*.txt'");
    EXPECT_EQ(dup.status, 3);
    EXPECT_NE(dup.output.find("2 entries added"), std::string::npos) << dup.output;
}
