// Files staged while threads work are gone after an interruption, whichever
// thread the signal reaches and whatever the others are doing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/StagedFiles.h"

namespace fs = std::filesystem;

namespace {

// In the child: two threads create files beside each other without end,
// each created and then watched inside a hold, with a pause between the two
// steps that a signal may fall into. At most 20 files each stay (the watch
// has 64 slots); older ones are removed as the owner would.
[[noreturn]] void StageWithoutEnd(const fs::path& folder, int ready)
{
    TStagedFile first((folder / "first.TMP").string());
    ::close(::open((folder / "first.TMP").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    auto stage = [&folder](int thread) {
        std::deque<std::pair<std::string, std::unique_ptr<TStagedFile>>> live;
        for (long n = 0;; ++n) {
            const std::string path =
                (folder / ("t" + std::to_string(thread) + "-" + std::to_string(n) + ".TMP")).string();
            {
                TSignalHold hold;
                ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
                while (std::chrono::steady_clock::now() < until) { }
                live.emplace_back(path, std::make_unique<TStagedFile>(path));
            }
            if (live.size() > 20) {
                ::unlink(live.front().first.c_str());
                live.pop_front();
            }
        }
    };
    std::thread a(stage, 1), b(stage, 2);
    const char go = 'g';
    (void)!::write(ready, &go, 1);
    a.join(); // never returns: the signal ends the process
    b.join();
    _exit(0);
}

} // namespace

TEST(StagedFiles, AnInterruptionWhileThreadsStageLeavesNoFile)
{
    const fs::path folder = fs::temp_directory_path() / ("staged-files-test-" + std::to_string(getpid()));
    for (int round = 0; round < 20; ++round) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            StageWithoutEnd(folder, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        char go = 0;
        ASSERT_EQ(::read(pipeFds[0], &go, 1), 1);
        ::close(pipeFds[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 7 * 3));
        ::kill(child, round % 2 ? SIGINT : SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << "round " << round << ": " << left.size() << " files left, first "
                                  << (left.empty() ? "" : left.front());
    }
    fs::remove_all(folder);
}
